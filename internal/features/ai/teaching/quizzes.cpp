/*
 * Makes, marks and answers questions on a document's slices. CreateQuiz and Ask check the caller,
 * the model switch and the document's visibility, then put slices into a prompt for the model.
 * CreateQuiz stores the parsed items and returns them with their IDs; SubmitQuiz later matches
 * answers to those IDs and marks them by text comparison, without the model. Ask returns the
 * model's answer with the slices it was given. Failures of the model become 502 replies.
 */
#include <map>

#include "internal/features/ai/teaching/handler.h"
#include "internal/repository/ai/teach_buddy.h"
#include "internal/runtime/config/config.h"
#include "internal/services/ai/teachbuddy/rank.h"
#include "pkg/text/json_kind.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::ai::teaching {
namespace {

using web::ojson;
using json = nlohmann::json;

// A threshold for stopping, not a hard limit: CreateQuiz tests it before it adds a slice.
constexpr size_t kQuizMaterialBytes = 6000;
constexpr size_t kAskSlices = 4;

// Never returns an empty list: a failed read leaves slices empty and ends in the same 400 as a
// document without slices. ParseQuizItems depends on this. The document's visibility must be
// checked beforehand, since no caller is passed here.
std::vector<repository::TeachSlice> DocumentSlices(repository::Store& store, int64_t document_id) {
  std::vector<repository::TeachSlice> slices;
  try {
    slices = repository::ListTeachSlices(store, document_id, "");
  } catch (const std::exception& e) {
    log::Warn("teach buddy slices unreadable",
              {{"document_id", document_id}, {"error", pg::ErrorMessage(e)}});
  }
  if (slices.empty()) throw web::HttpError(400, "没有可用切片");
  return slices;
}

void RequireVisibleDocument(repository::Store& store, int64_t id, int64_t me) {
  try {
    repository::TeachDocumentVisible(store, id, me);
  } catch (const std::exception& e) {
    RecordNotThere(e, "文档不存在", "document", id);
  }
}

}  // namespace

// Makes answers comparable whatever their spacing and case: " Photo Synthesis" becomes
// "photosynthesis".
std::string Normalize(std::string_view s) {
  std::string joined;
  for (size_t i = 0; i < s.size();) {
    const text::DecodedRune r = text::DecodeRune(s.substr(i));
    // A width of 0 is taken as 1, so the loop moves on in any case.
    const size_t w = r.width > 0 ? r.width : 1;
    if (!text::IsSpace(r.rune)) joined.append(s.substr(i, w));
    i += w;
  }
  return text::ToLower(joined);
}

// The reply is free text from a model, so nothing in it is trusted to have the right shape: a
// reply that can't be used gives an empty list, which CreateQuiz turns into a 502. The slices must
// not be empty, because the first one is the fallback.
std::vector<repository::TeachQuizItem> ParseQuizItems(
    std::string_view reply, const std::vector<repository::TeachSlice>& slices) {
  // With exceptions off, malformed JSON gives a discarded value, which fails the is_object test
  // below.
  const json j = json::parse(text::JSONObjectSpan(text::TrimSpace(reply)), nullptr, false);
  std::vector<repository::TeachQuizItem> out;
  if (!j.is_object()) return out;
  const json* items = text::MemberFold(j, "items");
  if (items == nullptr || !items->is_array()) return out;
  // A value that is not a string reads as empty, so an item with "answer": 12 is dropped further
  // down.
  auto field = [](const json& o, std::string_view k) {
    const json* v = text::MemberFold(o, k);
    return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
  };
  for (const json& it : *items) {
    if (!it.is_object()) continue;
    repository::TeachQuizItem q{.slice_code = field(it, "slice_code"),
                                .question = field(it, "question"),
                                .answer = field(it, "answer")};
    if (text::TrimSpace(q.question).empty() || text::TrimSpace(q.answer).empty()) continue;
    bool known = false;
    for (const auto& s : slices)
      known = known || (!q.slice_code.empty() && s.slice_code == q.slice_code);
    // With slices "K1" and "K2", an item that names "K9" or no code is filed under "K1".
    if (!known) q.slice_code = slices.front().slice_code;
    out.push_back(std::move(q));
  }
  return out;
}

// Copies the slices into the ranker's own type, so the caller's list stays as it was. No embedding
// is among the copied fields; the ranker gets the question and the slices' text.
std::vector<orvella::teachbuddy::ScoredSlice> TopSlices(
    std::string_view question, const std::vector<repository::TeachSlice>& slices, size_t n) {
  std::vector<orvella::teachbuddy::ScoredSlice> scored;
  scored.reserve(slices.size());
  for (const auto& s : slices) {
    scored.push_back({.id = s.id,
                      .document_id = s.document_id,
                      .file_name = s.file_name,
                      .code = s.slice_code,
                      .content = s.content,
                      .location = s.location});
  }
  return orvella::teachbuddy::RankSlices(question, std::move(scored), n);
}

// Called before the document is read, so a switched-off model costs no store access.
void Handler::RequireModel() const {
  if (!cfg.teach_buddy.enabled) {
    throw web::HttpError::WithBody(403, ojson{{"error", "教学 Buddy 的模型能力未开启"},
                                              {"code", "feature_disabled"},
                                              {"feature", "teach_buddy"}});
  }
}

void Handler::CreateQuiz(web::Context& c) const {
  const int64_t me = Gate(c, true);
  RequireModel();
  const int64_t document = web::PathInt(c);
  RequireVisibleDocument(store, document, me);
  const std::vector<repository::TeachSlice> slices = DocumentSlices(store, document);
  std::string material;
  for (const auto& s : slices) {
    // Slices go in whole: at 5,900 bytes the next one is still added, however long, and the loop
    // then stops if the total is above 6,000.
    if (material.size() > kQuizMaterialBytes) break;
    material += s.slice_code + " " + s.location + "\n" + s.content + "\n\n";
  }
  const std::string prompt = std::string("根据下面知识切片出 3 道简答题。只输出 JSON：") +
                             R"({"items":[{"slice_code":"","question":"","answer":""}]})" +
                             "。答案必须能在对应切片中找到。\n\n" + material;
  std::string reply;
  try {
    // The flag is true where the prompt asks for JSON; Ask passes false for prose.
    reply = ModelClient().Generate(prompt, true, c.ClientGoneCheck());
  } catch (const orvella::nlquery::ModelError& e) {
    throw web::HttpError(502, std::string("生成测评失败: ") + e.what());
  }
  const std::vector<repository::TeachQuizItem> items = ParseQuizItems(reply, slices);
  if (items.empty()) throw web::HttpError(502, "模型没有返回可用题目");
  // The fail text follows the step in progress: first the saving, then the reading back.
  c.SetFailText("保存测评失败");
  const int64_t quiz = repository::CreateTeachQuiz(store, document, me, items);
  c.SetFailText("读取题目失败");
  ojson out = ojson::array();
  // Read back from the store because the reply needs the item IDs that SubmitQuiz expects as
  // item_id. SubmitQuiz passes true here and uses the answers; this call passes false.
  for (const auto& q : repository::ListTeachQuizItems(store, quiz, false)) {
    out.push_back(repository::ToJSON(q));
  }
  c.JSON(200, ojson{{"quiz_id", quiz}, {"items", std::move(out)}});
}

void Handler::SubmitQuiz(web::Context& c) const {
  const int64_t me = Gate(c, true);
  const int64_t quiz = web::PathInt(c);
  try {
    repository::TeachQuizVisible(store, quiz, me);
  } catch (const std::exception& e) {
    RecordNotThere(e, "测评不存在", "quiz", quiz);
  }
  json answers;
  web::Binder b(c);
  b.Raw("answers", answers);
  // Null counts as no answers: the quiz is then marked with a score of 0 and the attempt is still
  // saved.
  if (!b.Ok() || !(answers.is_null() || answers.is_array())) {
    throw web::HttpError(400, "请提交答案");
  }
  std::map<int64_t, std::string> given;
  if (answers.is_array()) {
    for (const json& a : answers) {
      if (!a.is_object()) throw web::HttpError(400, "请提交答案");
      const json* id = text::MemberFold(a, "item_id");
      const json* ans = text::MemberFold(a, "answer");
      // A wrong type refuses the whole submission, for example "item_id": "3" in quotes, while an
      // absent or null field is accepted.
      if ((id != nullptr && !id->is_null() && !id->is_number_integer()) ||
          (ans != nullptr && !ans->is_null() && !ans->is_string())) {
        throw web::HttpError(400, "请提交答案");
      }
      // An entry without an ID is kept under 0 and counts only if a stored item has that ID.
      const int64_t item = id != nullptr && id->is_number_integer() ? id->get<int64_t>() : 0;
      // When an item is answered twice, the last entry wins.
      given[item] =
          text::TrimSpace(ans != nullptr && ans->is_string() ? ans->get<std::string>() : "");
    }
  }
  c.SetFailText("读取题目失败");
  const std::vector<repository::TeachQuizItem> items =
      repository::ListTeachQuizItems(store, quiz, true);
  int score = 0;
  ojson detail = ojson::array();
  // Goes through the stored items and not the submitted ones, so an unanswered item counts as
  // wrong and an unknown ID is ignored.
  for (const auto& q : items) {
    const auto it = given.find(q.id);
    const std::string got = it == given.end() ? std::string() : it->second;
    const std::string g = Normalize(got), e = Normalize(q.answer);
    // Either text may contain the other: for "Photosynthesis", both "by photo synthesis" and
    // "photo" are correct. The test for an empty answer is needed because find reports an empty
    // string as found at position 0.
    const bool correct =
        !g.empty() && (e.find(g) != std::string::npos || g.find(e) != std::string::npos);
    if (correct) ++score;
    detail.push_back(ojson{{"item_id", q.id},
                           {"slice_code", q.slice_code},
                           {"correct", correct},
                           {"expected", q.answer},
                           {"got", got}});
  }
  c.SetFailText("保存失败");
  // Detail is serialised here, before the reply below moves it away.
  repository::SaveTeachQuizAttempt(store, quiz, me, score, static_cast<int>(items.size()),
                                   detail.dump());
  c.JSON(200, ojson{{"score", score}, {"total", items.size()}, {"detail", std::move(detail)}});
}

void Handler::Ask(web::Context& c) const {
  const int64_t me = Gate(c, false);
  // Asking needs the manage permission although it changes no record.
  if (!Can(c, true)) throw web::HttpError(403, "permission denied");
  RequireModel();
  const int64_t document = web::PathInt(c);
  RequireVisibleDocument(store, document, me);
  std::string question;
  web::Binder b(c);
  b.Text("question", question);
  // Trimming serves the test only; the prompt carries the question as it was sent.
  if (!b.Ok() || text::TrimSpace(question).empty()) throw web::HttpError(400, "请输入问题");
  const std::vector<repository::TeachSlice> slices = DocumentSlices(store, document);
  ojson citations = ojson::array();
  std::string material;
  // Citations and material are built in one pass, so the citations list just the slices the model
  // was shown, in the same order.
  for (const auto& s : TopSlices(question, slices, kAskSlices)) {
    citations.push_back(ojson{{"slice_id", s.id},
                              {"slice_code", s.code},
                              {"file_name", s.file_name},
                              {"location", s.location},
                              {"content", s.content}});
    material += "【" + s.code + " " + s.location + "】\n" + s.content + "\n\n";
  }
  const std::string prompt =
      "只根据给定切片回答问题。回答末尾用切片编码注明依据。若切片中没有答案，直接说没有可靠依据。\n"
      "\n"
      "问题：" +
      question + "\n\n切片：\n" + material;
  try {
    const std::string answer = ModelClient().Generate(prompt, false, c.ClientGoneCheck());
    c.JSON(200, ojson{{"answer", answer}, {"citations", std::move(citations)}});
  } catch (const orvella::nlquery::ModelError& e) {
    // The citations are still whole here, since Generate throws before they are moved; the caller
    // gets the matching slices even without an answer.
    c.JSON(502, ojson{{"error", std::string("回答失败: ") + e.what()},
                      {"citations", std::move(citations)}});
  }
}

}  // namespace orvella::features::ai::teaching
