#include "internal/services/exams/paper/seat_paper.h"

#include <chrono>
#include <exception>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/experiments/equipment.h"
#include "internal/repository/experiments/experiment_json.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "internal/repository/sessions/session.h"
#include "internal/services/exams/paper/delivered.h"
#include "internal/services/exams/paper/seat_paper_cache.h"
#include "pkg/questionbankmedia/body.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/pg/pg.h"
#include "platform/web/json_writer.h"

namespace orvella::exampaper {

namespace {

using repository::QuestionBank;
using repository::QuestionBankItem;
using ojson = nlohmann::ordered_json;

constexpr char kBiology[] = "biology";

// A stored raw JSON value embedded as JSON; unreadable text falls back to `none`.
ojson PaperRaw(const std::string& raw, const char* none) {
  ojson v = ojson::parse(raw.empty() ? none : raw, nullptr, false);
  if (v.is_discarded()) return ojson::parse(none);
  return v;
}

// The body as a terminal receives it: in the body format, card questions without explanations,
// assets with fresh addresses.
ojson TerminalBody(const questionbankmedia::QuestionMedia& media, const std::string& raw,
                   std::chrono::steady_clock::time_point& fresh_until) {
  const auto plain = [&raw] {
    questionbankmedia::Body body = questionbankmedia::ParseBody(raw);
    for (auto& q : body.card_questions) q.explanation_segments.clear();
    return body;
  };
  questionbankmedia::Body body = plain();
  try {
    media.EnrichBody(body, fresh_until);
  } catch (const std::exception& e) {
    log::Warn("seat paper media addresses not signed", {{"error", std::string(e.what())}});
    fresh_until = std::chrono::steady_clock::time_point::min();
    // Without the pictures' addresses the item still goes out, as stored (minus explanations);
    // the terminal shows it without its pictures.
    body = plain();
  }
  return questionbankmedia::ToJSON(body);
}

ojson PaperItemJSON(const questionbankmedia::QuestionMedia& media, const QuestionBankItem& v,
                    std::chrono::steady_clock::time_point& fresh_until) {
  ojson j = ojson::object();
  j["id"] = v.id;
  j["bank_id"] = v.bank_id;
  j["question_type"] = v.question_type;
  j["title"] = v.title;
  j["body_json"] = TerminalBody(media, v.body_json, fresh_until);
  j["answer_card_type"] = v.answer_card_type;
  j["scoring_points"] = PaperRaw(v.scoring_points, "[]");
  j["sort_order"] = v.sort_order;
  j["created_at"] = text::FormatRFC3339Nano(v.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(v.updated_at);
  return j;
}

// The paper's equipment links, by sort order, name and ID; none when it has none or they cannot
// be read (logged).
std::optional<ojson> PaperEquipmentJSON(repository::Store& store, int64_t bank_id, bool& failed) {
  std::vector<repository::EquipmentLink> links;
  try {
    links = repository::ListQuestionBankEquipment(store, bank_id);
  } catch (const std::exception& e) {
    log::Warn("read paper equipment failed",
              {{"bank_id", bank_id}, {"error", pg::ErrorMessage(e)}});
    failed = true;
    return std::nullopt;
  }
  if (links.empty()) return std::nullopt;
  ojson out = ojson::array();
  for (const auto& l : links) out.push_back(repository::ToJSON(l));
  return out;
}

// The store's version of what a seat's block shows, when the seat has a stored delivery: the
// paper's row, its items and its equipment links (with their equipment rows) by row version, and
// the stored delivery by its sheet and digest. One statement; none without the paper or a stored
// delivery (the block is then not kept).
std::optional<std::string> SeatPaperVersion(repository::Store& store, int64_t bank_id,
                                            int64_t session_id, int64_t seat_id) {
  static const std::string kSql =
      "SELECT b.xmin::text || '/' ||"
      " coalesce((SELECT string_agg(i.id::text || '.' || i.xmin::text, ',' ORDER BY i.id)"
      "  FROM question_bank_items i WHERE i.bank_id = b.id), '') || '/' ||"
      " coalesce((SELECT string_agg(l.equipment_id::text || '.' || l.xmin::text || '.' ||"
      "  q.xmin::text, ',' ORDER BY l.equipment_id)"
      "  FROM question_bank_equipment l JOIN lab_equipment q ON q.id = l.equipment_id"
      "  WHERE l.bank_id = b.id), '') || '/' ||"
      " (SELECT a.id::text || '.' || md5(a.delivered_items_json::text)"
      "  FROM session_exam_answers a WHERE a.session_id = $2 AND a.seat_id = $3"
      "  ORDER BY a.id LIMIT 1)"
      " FROM question_banks b WHERE b.id = $1";
  pg::Result rows = store.pool.Query(kSql, bank_id, session_id, seat_id);
  if (rows.empty() || rows[0][0].is_null()) return std::nullopt;
  return rows[0][0].as<std::string>();
}

// The block's keys, in the order AttachSeatPaper writes them; false when the paper cannot be
// read (logged).
bool RenderSeatPaper(const SeatPaperSources& src, ojson& block, int64_t bank_id,
                     const repository::Session* s, const repository::SessionDevice* row,
                     bool& reused, std::chrono::steady_clock::time_point& fresh_until) {
  QuestionBank b;
  try {
    b = repository::GetQuestionBank(src.store, bank_id);
  } catch (const std::exception& e) {
    log::Warn("read seat paper failed", {{"bank_id", bank_id}, {"error", pg::ErrorMessage(e)}});
    return false;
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
  block["question_bank"] = std::move(qb);
  if (practice_started) block["classroom_practice_started_at"] = *practice_started;
  if (b.subject == kBiology && b.eyepiece_enabled) block["eyepiece_enabled"] = true;
  bool equipment_failed = false;
  if (std::optional<ojson> equipment = PaperEquipmentJSON(src.store, b.id, equipment_failed)) {
    block["question_bank_equipment"] = std::move(*equipment);
  }
  // A block without the equipment it failed to read is not kept.
  if (equipment_failed) fresh_until = std::chrono::steady_clock::time_point::min();

  const int64_t session_id = s != nullptr ? s->id : 0;
  const int64_t seat_id = row != nullptr && row->seat_id ? *row->seat_id : 0;
  const std::string device_id = row != nullptr ? row->device_id : std::string();
  std::vector<QuestionBankItem> items =
      DeliverPaper(src.store, b, session_id, seat_id, device_id, &src.pool_draw, &reused);
  // An exam seat answers without the key; its review shows it once explanations are out.
  if (s != nullptr && s->session_type == repository::kSessionExam) {
    for (auto& item : items) item = WithoutAnswerKey(std::move(item));
  }
  ojson list = ojson::array();
  for (const auto& item : items) list.push_back(PaperItemJSON(src.media, item, fresh_until));
  block["question_items"] = std::move(list);
  return true;
}

// The block's keys into `out`; with `spliced`, its items as the stand-in.
void Merge(ojson& out, const ojson& block, bool spliced) {
  for (auto it = block.begin(); it != block.end(); ++it) {
    if (spliced && it.key() == "question_items") {
      out[it.key()] = SplicedItemsMark();
    } else {
      out[it.key()] = it.value();
    }
  }
}

}  // namespace

const std::string& SplicedItemsMark() {
  static const std::string mark = [] {
    std::random_device rd;
    std::string m = "orvella-spliced-items-";
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) m += kHex[rd() % 16];
    return m;
  }();
  return mark;
}

bool SpliceItems(std::string& reply, const SeatPaperBlock& block) {
  const std::string quoted = "\"" + SplicedItemsMark() + "\"";
  const std::size_t at = reply.find(quoted);
  if (at == std::string::npos) return false;
  reply.replace(at, quoted.size(), block.items_json);
  return true;
}

void AttachSeatPaper(const SeatPaperSources& src, ojson& out, std::optional<int64_t> bank_id,
                     const repository::Session* s, const repository::SessionDevice* row,
                     std::shared_ptr<const SeatPaperBlock>* items_json) {
  if (!bank_id) return;
  const int64_t seat_id = row != nullptr && row->seat_id ? *row->seat_id : 0;
  SeatPaperCache* cache = src.cache;
  std::optional<SeatPaperKey> key;
  if (cache != nullptr && s != nullptr && seat_id > 0) {
    try {
      if (std::optional<std::string> v = SeatPaperVersion(src.store, *bank_id, s->id, seat_id)) {
        key = SeatPaperKey{.bank_id = *bank_id,
                           .session_id = s->id,
                           .seat_id = seat_id,
                           .practice_started =
                               s->classroom_practice_started_at
                                   ? text::FormatRFC3339Nano(*s->classroom_practice_started_at)
                                   : std::string(),
                           .version = std::move(*v)};
      }
    } catch (const std::exception& e) {
      log::Warn("read seat paper version failed",
                {{"bank_id", *bank_id}, {"error", pg::ErrorMessage(e)}});
    }
  }
  if (key) {
    if (std::shared_ptr<const SeatPaperBlock> hit = cache->Find(*key, src.media.Now())) {
      Merge(out, hit->keys, items_json != nullptr);
      if (items_json != nullptr) *items_json = std::move(hit);
      return;
    }
  }
  ojson block = ojson::object();
  bool reused = false;
  auto fresh_until = std::chrono::steady_clock::time_point::max();
  if (!RenderSeatPaper(src, block, *bank_id, s, row, reused, fresh_until)) return;
  // Only a stored delivery is kept: a fresh one (a pool draw, a delivery not stored yet) is not
  // what the version names.
  if (!key || !reused) {
    Merge(out, block, false);
    return;
  }
  std::string items = web::DumpJSON(block["question_items"]);
  // The keys are held once more as a tree: about three times their text.
  const std::size_t bytes = 4 * items.size() + 1024;
  auto kept =
      std::make_shared<const SeatPaperBlock>(SeatPaperBlock{std::move(block), std::move(items)});
  cache->PutShared(*key, kept, bytes, fresh_until, src.media.Now());
  // This reply already uses the written items, as the next polls will.
  Merge(out, kept->keys, items_json != nullptr);
  if (items_json != nullptr) *items_json = std::move(kept);
}

}  // namespace orvella::exampaper
