// Practice papers at terminals and the paper of a seat: the list of enabled papers, one paper
// with its items, a draft paper authored for a teacher, and the question-bank block that the
// paper view and the active-session payload share (the paper's meta data, its equipment and its
// items as the seat receives them: delivery order and option order applied, explanations
// removed, media URLs filled in).
#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/devicehandler/devicehandler.h"
#include "internal/devicehandler/practice_papers.h"
#include "internal/exampaper/delivery.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "internal/repository/sessions/session.h"
#include "pkg/questionbankmedia/body.h"
#include "pkg/text/text.h"
#include "platform/web/request.h"

namespace orvella::devicehandler {

namespace {

using repository::QuestionBank;
using repository::QuestionBankItem;
using web::ojson;

constexpr char kBiology[] = "biology";

// A stored raw JSON value embedded as JSON; unreadable text falls back to `none`.
ojson PaperRaw(const std::string& raw, const char* none) {
  ojson v = ojson::parse(raw.empty() ? none : raw, nullptr, false);
  if (v.is_discarded()) return ojson::parse(none);
  return v;
}

// The body as a terminal receives it: in the body format, card questions without explanations,
// assets with fresh URLs when the media service is there.
ojson TerminalBody(const questionbankmedia::QuestionMedia& media, const std::string& raw) {
  questionbankmedia::Body body = questionbankmedia::ParseBody(raw);
  for (auto& q : body.card_questions) q.explanation_segments.clear();
  const std::string clean =
      questionbankmedia::ToJSON(body).dump(-1, ' ', false, ojson::error_handler_t::replace);
  try {
    return media.EnrichBody(clean);
  } catch (const std::exception&) {
  }
  return ojson::parse(clean);
}

ojson PaperItemJSON(const questionbankmedia::QuestionMedia& media, const QuestionBankItem& v) {
  ojson j = ojson::object();
  j["id"] = v.id;
  j["bank_id"] = v.bank_id;
  j["question_type"] = v.question_type;
  j["title"] = v.title;
  j["body_json"] = TerminalBody(media, v.body_json);
  j["answer_card_type"] = v.answer_card_type;
  j["scoring_points"] = PaperRaw(v.scoring_points, "[]");
  j["sort_order"] = v.sort_order;
  j["created_at"] = text::FormatRFC3339Nano(v.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(v.updated_at);
  return j;
}

}  // namespace

void Handler::AttachQuestionBankByID(ojson& out, std::optional<int64_t> bank_id,
                                     const repository::Session* s,
                                     const repository::SessionDevice* row) const {
  if (!bank_id) return;
  QuestionBank b;
  try {
    b = repository::GetQuestionBank(store, *bank_id);
  } catch (const std::exception&) {
    return;
  }
  ojson qb = ojson::object();
  qb["id"] = b.id;
  qb["name"] = b.name;
  qb["paper_no"] = b.paper_no;
  qb["subject"] = b.subject;
  qb["grade_level"] = b.grade_level;
  qb["summary"] = b.summary;
  qb["record_duration_minutes"] = b.record_duration_minutes;
  qb["eyepiece_enabled"] = b.eyepiece_enabled;
  qb["total_score"] = b.total_score;
  std::optional<std::string> practice_started;
  if (s != nullptr && s->classroom_practice_started_at) {
    practice_started = text::FormatRFC3339Nano(*s->classroom_practice_started_at);
    qb["classroom_practice_started_at"] = *practice_started;
  }
  out["question_bank"] = std::move(qb);
  if (practice_started) out["classroom_practice_started_at"] = *practice_started;
  if (b.subject == kBiology && b.eyepiece_enabled) out["eyepiece_enabled"] = true;
  if (std::optional<ojson> equipment = QuestionBankEquipmentJSON(store, b.id)) {
    out["question_bank_equipment"] = std::move(*equipment);
  }

  const int64_t session_id = s != nullptr ? s->id : 0;
  const int64_t seat_id = row != nullptr && row->seat_id ? *row->seat_id : 0;
  const std::string device_id = row != nullptr ? row->device_id : std::string();
  const std::vector<QuestionBankItem> items =
      exampaper::DeliverPaper(store, b, session_id, seat_id, device_id, &pool_draw);
  ojson list = ojson::array();
  for (const auto& item : items) list.push_back(PaperItemJSON(qb_media, item));
  out["question_items"] = std::move(list);
}

void Handler::AttachQuestionBank(ojson& out, const repository::Session& s,
                                 const repository::SessionDevice& row) const {
  AttachQuestionBankByID(out, exampaper::ResolveSessionQuestionBankID(exam_papers, &s, &row), &s,
                         &row);
}

void Handler::GetPracticePaper(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  if (id <= 0) throw web::HttpError(400, "invalid id");
  QuestionBank b;
  try {
    b = repository::GetQuestionBank(store, id);
  } catch (const repository::QuestionBankNotFound&) {
    throw web::HttpError(404, "not found");
  }
  if (b.status != repository::kQuestionBankEnabled || repository::IsOpenExamPaper(store, b.id)) {
    throw web::HttpError(404, "not found");
  }
  ojson out = ojson::object();
  out["id"] = b.id;
  out["name"] = b.name;
  out["paper_no"] = b.paper_no;
  out["subject"] = b.subject;
  out["grade_level"] = b.grade_level;
  out["summary"] = b.summary;
  out["record_duration_minutes"] = b.record_duration_minutes;
  out["eyepiece_enabled"] = b.eyepiece_enabled;
  out["item_count"] = b.item_count;
  out["total_score"] = b.total_score;
  out["experiment_id"] = b.experiment_id ? ojson(*b.experiment_id) : ojson(nullptr);
  out["experiment_name"] = b.experiment_name;
  out["status"] = b.status;
  AttachQuestionBankByID(out, b.id, nullptr, nullptr);
  c.JSON(200, out);
}

}  // namespace orvella::devicehandler
