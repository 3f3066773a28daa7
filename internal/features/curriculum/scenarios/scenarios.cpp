/*
 * Keeps the catalogue of teaching scenarios. List queries the repository itself, while the other
 * endpoints are scenariokit's generic record operations run on kOps. That table joins BindBody,
 * which turns a request into store input, the repository functions, and ToJSON, which List uses
 * too, so a scenario looks the same in a list and on its own. BindBody and ToJSON must agree on
 * key names, since a client may send back what it has read.
 */
#include "internal/features/curriculum/scenarios/handler.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "internal/repository/curriculum/teaching_scenario.h"
#include "internal/services/curriculum/requests/store_errors.h"
#include "internal/services/curriculum/scenarios/scenariokit.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::features::curriculum::scenarios {
namespace {

using repository::TeachingScenario;
using repository::TeachingScenarioInput;

// No declarative checks: the store's normalisation checks the values.
scenariokit::BoundBody<TeachingScenarioInput> BindBody(web::Context& c) {
  scenariokit::BoundBody<TeachingScenarioInput> body;
  // One holder for each code list. All three have the same type, so the compiler will not notice
  // if two are swapped between the Raw calls and the JSONText calls below.
  nlohmann::json dimensions, material_dimensions, process_dimensions;
  web::Binder b(c);
  b.Text("code", body.fields.code);
  b.Text("title", body.fields.title);
  b.Text("subject_code", body.fields.subject_code);
  b.Text("stage", body.fields.stage);
  b.Text("grade", body.fields.grade);
  b.Text("scene_type", body.fields.scene_type);
  b.Text("scenario_text", body.fields.scenario_text);
  b.Text("driving_question", body.fields.driving_question);
  b.Raw("dimension_codes_json", dimensions);
  b.Raw("material_dimension_codes_json", material_dimensions);
  b.Raw("process_dimension_codes_json", process_dimensions);
  // The two flags go on the BoundBody, beside fields, while the other values go into fields.
  b.Bool("is_sample", body.is_sample);
  b.Int("sort_order", body.fields.sort_order);
  b.Bool("enabled", body.enabled);
  b.Text("remark", body.fields.remark);
  // Must come before the conversions below: past this point the three lists are known to have been
  // bound.
  if (!b.Ok()) throw web::HttpError(400, "invalid body");
  body.fields.dimension_codes_json = scenariokit::JSONText(dimensions);
  body.fields.material_dimension_codes_json = scenariokit::JSONText(material_dimensions);
  body.fields.process_dimension_codes_json = scenariokit::JSONText(process_dimensions);
  return body;
}

}  // namespace

web::ojson ToJSON(const TeachingScenario& s) {
  web::ojson j;
  j["id"] = s.id;
  j["code"] = s.code;
  j["title"] = s.title;
  j["subject_code"] = s.subject_code;
  j["stage"] = s.stage;
  j["grade"] = s.grade;
  j["scene_type"] = s.scene_type;
  j["scenario_text"] = s.scenario_text;
  j["driving_question"] = s.driving_question;
  // The record keeps each code list as text. Assigned directly it would reach the client as a
  // quoted string; JSONValue makes it JSON again.
  j["dimension_codes_json"] = scenariokit::JSONValue(s.dimension_codes_json);
  j["material_dimension_codes_json"] = scenariokit::JSONValue(s.material_dimension_codes_json);
  j["process_dimension_codes_json"] = scenariokit::JSONValue(s.process_dimension_codes_json);
  j["is_sample"] = s.is_sample;
  j["sort_order"] = s.sort_order;
  j["enabled"] = s.enabled;
  j["remark"] = s.remark;
  j["created_at"] = s.created_at;
  j["updated_at"] = s.updated_at;
  return j;
}

void Handler::List(web::Context& c) const {
  // Made an array at once, so a filter that matches nothing replies {"items": []} and not null.
  web::ojson items = web::ojson::array();
  // The two text filters come before the two flags, and each pair shares a type, so a swapped
  // argument would still compile. Spaces around a filter are dropped: " lab " is looked up as
  // "lab".
  for (const TeachingScenario& s : repository::ListTeachingScenarios(
           store, text::TrimSpace(c.Query("subject")), text::TrimSpace(c.Query("scene_type")),
           scenariokit::QueryFlag(c, "sample"), scenariokit::QueryFlag(c, "all"))) {
    items.push_back(ToJSON(s));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

namespace {

// A scenario's subject must exist in the subject catalogue.
const scenariokit::RecordOps<TeachingScenario, TeachingScenarioInput> kOps{
    .bind = &BindBody,
    .get = &repository::GetTeachingScenario,
    .create = &repository::CreateTeachingScenario,
    .update = &repository::UpdateTeachingScenario,
    .remove = &repository::DeleteTeachingScenario,
    .form = &ToJSON,
    .save = {.foreign_key = curriculumkit::kUnknownSubject}};

}  // namespace

// This and the three endpoints below hold no logic of their own; they differ in the scenariokit
// function they call.
void Handler::Get(web::Context& c) const { scenariokit::GetRecord(c, store, kOps); }

void Handler::Create(web::Context& c) const { scenariokit::CreateRecord(c, store, kOps); }

// Unlike a material's update, nothing has to be filled in from the stored record between binding
// and saving, so the generic UpdateRecord is enough.
void Handler::Update(web::Context& c) const { scenariokit::UpdateRecord(c, store, kOps); }

void Handler::Delete(web::Context& c) const { scenariokit::DeleteRecord(c, store, kOps); }

}  // namespace orvella::features::curriculum::scenarios
