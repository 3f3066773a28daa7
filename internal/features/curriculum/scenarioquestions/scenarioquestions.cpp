/*
 * Keeps the question bank and composes question sets from it. Get, create, update and delete are
 * scenariokit's generic record operations, driven by kOps, which supplies BindBody for the
 * request, the repository functions for the store and ToJSON for the reply. List and Compose do
 * not use that table: they call the repository themselves and share Items to build their replies.
 * A new question column needs an entry in both BindBody and ToJSON, or it is accepted without
 * being shown, or the reverse.
 */
#include "internal/features/curriculum/scenarioquestions/handler.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/repository/curriculum/scenario_question.h"
#include "internal/services/curriculum/requests/store_errors.h"
#include "internal/services/curriculum/scenarios/scenariokit.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::features::curriculum::scenarioquestions {
namespace {

using repository::ScenarioQuestionInput;
using repository::ScenarioQuestionItem;

// No declarative checks: the store's normalisation checks the values.
scenariokit::BoundBody<ScenarioQuestionInput> BindBody(web::Context& c) {
  scenariokit::BoundBody<ScenarioQuestionInput> body;
  // Options and answer may be any JSON, so they are read raw and become text after the body has
  // been accepted.
  nlohmann::json options, answer;
  web::Binder b(c);
  b.Text("code", body.fields.code);
  b.Text("title", body.fields.title);
  b.Text("subject_code", body.fields.subject_code);
  b.Text("stage", body.fields.stage);
  b.Text("grade", body.fields.grade);
  b.Text("exam_scope", body.fields.exam_scope);
  b.Text("question_type", body.fields.question_type);
  b.Text("difficulty", body.fields.difficulty);
  b.Text("scenario_text", body.fields.scenario_text);
  b.Text("stem", body.fields.stem);
  b.Raw("options_json", options);
  b.Raw("answer_json", answer);
  b.Text("analysis", body.fields.analysis);
  // is_sample and enabled are bound beside fields, on the BoundBody that scenariokit works with.
  b.Bool("is_sample", body.is_sample);
  b.Int("sort_order", body.fields.sort_order);
  b.Bool("enabled", body.enabled);
  b.Text("remark", body.fields.remark);
  // Covers binding failures with one fixed message; values that bind but make no sense are left to
  // the store.
  if (!b.Ok()) throw web::HttpError(400, "invalid body");
  body.fields.options_json = scenariokit::JSONText(options);
  body.fields.answer_json = scenariokit::JSONText(answer);
  return body;
}

// Starting from an array rather than a default JSON value makes an empty result [] instead of
// null.
web::ojson Items(const std::vector<ScenarioQuestionItem>& questions) {
  web::ojson items = web::ojson::array();
  for (const ScenarioQuestionItem& q : questions) items.push_back(ToJSON(q));
  return items;
}

}  // namespace

web::ojson ToJSON(const ScenarioQuestionItem& q) {
  web::ojson j;
  j["id"] = q.id;
  j["code"] = q.code;
  j["title"] = q.title;
  j["subject_code"] = q.subject_code;
  j["stage"] = q.stage;
  j["grade"] = q.grade;
  j["exam_scope"] = q.exam_scope;
  j["question_type"] = q.question_type;
  j["difficulty"] = q.difficulty;
  j["scenario_text"] = q.scenario_text;
  j["stem"] = q.stem;
  // Undoes the JSONText step of BindBody: options sent as an array come back as an array, not as a
  // string holding one.
  j["options_json"] = scenariokit::JSONValue(q.options_json);
  j["answer_json"] = scenariokit::JSONValue(q.answer_json);
  j["analysis"] = q.analysis;
  j["is_sample"] = q.is_sample;
  j["sort_order"] = q.sort_order;
  j["enabled"] = q.enabled;
  j["remark"] = q.remark;
  j["created_at"] = q.created_at;
  j["updated_at"] = q.updated_at;
  return j;
}

void Handler::List(web::Context& c) const {
  // Text filters are trimmed, and an absent one reaches the store as an empty string.
  const std::vector<ScenarioQuestionItem> questions = repository::ListScenarioQuestions(
      store, text::TrimSpace(c.Query("subject")), text::TrimSpace(c.Query("difficulty")),
      text::TrimSpace(c.Query("exam_scope")), scenariokit::QueryFlag(c, "sample"),
      scenariokit::QueryFlag(c, "all"));
  c.JSON(200, web::ojson{{"items", Items(questions)}});
}

namespace {

// A question's subject must exist in the subject catalogue.
const scenariokit::RecordOps<ScenarioQuestionItem, ScenarioQuestionInput> kOps{
    .bind = &BindBody,
    .get = &repository::GetScenarioQuestion,
    .create = &repository::CreateScenarioQuestion,
    .update = &repository::UpdateScenarioQuestion,
    .remove = &repository::DeleteScenarioQuestion,
    .form = &ToJSON,
    .save = {.foreign_key = "学科不存在"}};

}  // namespace

void Handler::Get(web::Context& c) const { scenariokit::GetRecord(c, store, kOps); }

void Handler::Compose(web::Context& c) const {
  std::string subject, difficulty;
  // Handed to the store as 0 when the body names no count; no range is checked here.
  int count = 0;
  web::Binder b(c);
  b.Text("subject", subject);
  b.Text("difficulty", difficulty);
  b.Int("count", count);
  if (!b.Ok()) throw web::HttpError(400, "invalid body");
  // The difficulty is trimmed and lowered, so " Hard " is looked up as "hard"; the subject is
  // trimmed but keeps its case.
  const std::vector<ScenarioQuestionItem> questions = repository::ComposeScenarioQuestions(
      store, text::TrimSpace(subject), text::ToLower(text::TrimSpace(difficulty)), count);
  web::ojson reply;
  reply["items"] = Items(questions);
  // The number of questions found, not the number asked for: if 10 are wanted and the store
  // returns 6, this is 6.
  reply["count"] = questions.size();
  c.JSON(200, reply);
}

// CreateRecord takes each step from kOps, so a rule for the body goes into BindBody or the store,
// not here.
void Handler::Create(web::Context& c) const { scenariokit::CreateRecord(c, store, kOps); }

void Handler::Update(web::Context& c) const { scenariokit::UpdateRecord(c, store, kOps); }

void Handler::Delete(web::Context& c) const { scenariokit::DeleteRecord(c, store, kOps); }

}  // namespace orvella::features::curriculum::scenarioquestions
