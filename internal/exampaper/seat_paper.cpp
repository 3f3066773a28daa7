/*
 * Builds the question-bank block a terminal receives for its seat and writes it into the caller's
 * JSON object. AttachSeatPaper drives it: it loads the bank, writes the meta data and equipment,
 * then has DeliverPaper settle the items for this session, seat and device, and turns each into
 * JSON. Keys are added as the work proceeds, so the bank's block is already in the object when the
 * items are fetched. Failed reads of the bank or its equipment are logged and leave their keys
 * out; exceptions from DeliverPaper are not caught here.
 */
#include "internal/exampaper/seat_paper.h"

#include <exception>
#include <string>
#include <vector>

#include "internal/repository/experiments/equipment.h"
#include "internal/repository/experiments/experiment_json.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "internal/repository/sessions/session.h"
#include "pkg/questionbankmedia/body.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"

namespace orvella::exampaper {

namespace {

using repository::QuestionBank;
using repository::QuestionBankItem;
using ojson = nlohmann::ordered_json;

constexpr char kBiology[] = "biology";

// A stored raw JSON value embedded as JSON; unreadable text falls back to `none`.
ojson PaperRaw(const std::string& raw, const char* none) {
  // With exceptions turned off, bad text yields a discarded value instead of throwing. `none`
  // itself must be valid JSON, since the fallback parse does throw. With "[]" as `none`, both
  // empty text and "[1," give [], but a stored "null" stays null.
  ojson v = ojson::parse(raw.empty() ? none : raw, nullptr, false);
  if (v.is_discarded()) return ojson::parse(none);
  return v;
}

// The body as a terminal receives it: in the body format, card questions without explanations,
// assets with fresh addresses.
ojson TerminalBody(const questionbankmedia::QuestionMedia& media, const std::string& raw) {
  questionbankmedia::Body body = questionbankmedia::ParseBody(raw);
  // Explanations are cleared before the body is serialised, so both the enriched body and the
  // fallback below are made from text without them.
  for (auto& q : body.card_questions) q.explanation_segments.clear();
  // The replace handler turns invalid UTF-8 into the replacement character. The default handler
  // would throw, and this call stands outside the try block, so one bad byte would abort the whole
  // paper.
  const std::string clean =
      questionbankmedia::ToJSON(body).dump(-1, ' ', false, ojson::error_handler_t::replace);
  try {
    return media.EnrichBody(clean);
  } catch (const std::exception&) {
    // Without the pictures' addresses the item still goes out, as stored (minus explanations);
    // the terminal shows it without its pictures.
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

// The paper's equipment links, by sort order, name and ID; none when it has none or they cannot
// be read (logged).
std::optional<ojson> PaperEquipmentJSON(repository::Store& store, int64_t bank_id) {
  std::vector<repository::EquipmentLink> links;
  try {
    links = repository::ListQuestionBankEquipment(store, bank_id);
  } catch (const std::exception& e) {
    log::Warn("read paper equipment failed", {{"bank_id", bank_id}, {"error", pg::ErrorMessage(e)}});
    return std::nullopt;
  }
  // No links and a failed read look the same to the caller: the equipment key is absent, not an
  // empty array.
  if (links.empty()) return std::nullopt;
  ojson out = ojson::array();
  for (const auto& l : links) out.push_back(repository::ToJSON(l));
  return out;
}

}  // namespace

void AttachSeatPaper(const SeatPaperSources& src, ojson& out, std::optional<int64_t> bank_id,
                     const repository::Session* s, const repository::SessionDevice* row) {
  if (!bank_id) return;
  QuestionBank b;
  try {
    b = repository::GetQuestionBank(src.store, *bank_id);
  } catch (const std::exception& e) {
    log::Warn("read seat paper failed", {{"bank_id", *bank_id}, {"error", pg::ErrorMessage(e)}});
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
  // Formatted once and kept outside qb, because qb is moved into the reply before the same text is
  // written again at the top level.
  std::optional<std::string> practice_started;
  if (s != nullptr && s->classroom_practice_started_at) {
    practice_started = text::FormatRFC3339Nano(*s->classroom_practice_started_at);
    qb["classroom_practice_started_at"] = *practice_started;
  }
  out["question_bank"] = std::move(qb);
  if (practice_started) out["classroom_practice_started_at"] = *practice_started;
  // The top-level flag is written only as true and only for biology, while the block above carries
  // the stored flag for every subject. A paper of another subject with the flag set therefore has
  // it in "question_bank" only.
  if (b.subject == kBiology && b.eyepiece_enabled) out["eyepiece_enabled"] = true;
  if (std::optional<ojson> equipment = PaperEquipmentJSON(src.store, b.id)) {
    out["question_bank_equipment"] = std::move(*equipment);
  }

  // Without a session or a device row the delivery is asked for with 0 and an empty device ID. A
  // row that has no seat yet also gives seat 0.
  const int64_t session_id = s != nullptr ? s->id : 0;
  const int64_t seat_id = row != nullptr && row->seat_id ? *row->seat_id : 0;
  const std::string device_id = row != nullptr ? row->device_id : std::string();
  const std::vector<QuestionBankItem> items =
      DeliverPaper(src.store, b, session_id, seat_id, device_id, &src.pool_draw);
  ojson list = ojson::array();
  for (const auto& item : items) list.push_back(PaperItemJSON(src.media, item));
  out["question_items"] = std::move(list);
}

}  // namespace orvella::exampaper
