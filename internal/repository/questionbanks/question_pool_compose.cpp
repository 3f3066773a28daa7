/*
 * Turns pool items into bank items in two stages: a JSON conversion that touches no database, and
 * a transaction that locks the bank, reads the pool rows, converts the accepted ones and inserts
 * them as one batch. The bank is checked before any pool row is read, so a refusal leaves by
 * exception with nothing written. Skipped items are not errors: they become texts in the result
 * while the rest go on.
 */
#include "internal/repository/questionbanks/question_pool_compose.h"

#include <map>
#include <nlohmann/json.hpp>

#include "internal/repository/questionbanks/question_bank.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

using nlohmann::json;

// Copied unchanged into the bank body when present and not null; for a readable body, a key
// outside this list, such as "tags", is dropped.
constexpr const char* kRawKeys[] = {"title_segments", "content_images", "answer_card_images",
                                    "card_questions"};

struct PoolRow {
  std::string subject;
  std::string question_type;
  std::string title;
  std::string body_json;
  std::string status;
};

}  // namespace

PoolComposeBody ParsePoolComposeBody(std::string_view pool_body) {
  PoolComposeBody out{"{}", "[]", "image"};
  if (pool_body.empty()) return out;
  // With exceptions off, malformed text yields a discarded value, which is neither object nor null
  // and so takes the path that returns the body untouched.
  json v = json::parse(pool_body, nullptr, false);
  // The body is read as an object whose two text keys hold texts (or null); anything else keeps
  // the body as it stands.
  bool readable = v.is_object() || v.is_null();
  if (readable && v.is_object()) {
    for (const char* key : {"answer_mode", "answer_card_type"}) {
      auto it = v.find(key);
      if (it != v.end() && !it->is_string() && !it->is_null()) readable = false;
    }
  }
  if (!readable) {
    out.body_json = std::string(pool_body);
    return out;
  }
  // A JSON null goes on as an empty object and ends as {"answer_mode":"both"}, whereas an empty
  // string has already returned "{}".
  if (v.is_null()) v = json::object();

  json body = json::object();
  for (const char* key : kRawKeys) {
    auto it = v.find(key);
    if (it != v.end() && !it->is_null()) body[key] = *it;
  }
  const std::string mode = v.value("answer_mode", json()).is_string()
                               ? v["answer_mode"].get<std::string>()
                               : std::string();
  body["answer_mode"] = mode.empty() ? "both" : mode;
  out.body_json = body.dump();

  auto points = v.find("scoring_points");
  if (points != v.end() && !points->is_null()) out.scoring_points = points->dump();
  auto card = v.find("answer_card_type");
  if (card != v.end() && card->is_string() && !card->get<std::string>().empty()) {
    out.answer_card_type = card->get<std::string>();
  }
  return out;
}

PoolComposeResult AppendQuestionBankItemsFromPool(Store& store, int64_t bank_id,
                                                  const std::vector<int64_t>& pool_item_ids) {
  PoolComposeResult result;
  if (pool_item_ids.empty()) return result;

  std::vector<std::string> ids;
  ids.reserve(pool_item_ids.size());
  for (int64_t id : pool_item_ids) ids.push_back(std::to_string(id));

  store.pool.WithTx([&](pg::Work& tx) {
    // The row lock is held until the transaction ends, so two appends to one bank run in turn and
    // cannot both number their items from the same highest sort_order.
    pg::Result bank = pg::Exec(
        tx, "SELECT subject, status FROM question_banks WHERE id = $1 FOR UPDATE", bank_id);
    if (bank.empty()) throw QuestionBankNotFound();
    const std::string bank_subject = pg::Text(bank[0][0]);
    const std::string status = pg::Text(bank[0][1]);
    if (!QuestionBankEditable(status)) throw QuestionBankNotEditable();
    int64_t sort = pg::Exec(tx,
                            "SELECT COALESCE(max(sort_order), 0) FROM question_bank_items"
                            " WHERE bank_id = $1",
                            bank_id)[0][0]
                       .as<int64_t>();

    // Every named pool item in one read; repeats of an ID are handled each time below.
    std::map<int64_t, PoolRow> found;
    // ANY returns rows in no set order, so the map lets the loop below follow the request order. A
    // JSON null body arrives as an empty string and converts to "{}".
    for (const auto& r : pg::Exec(tx,
                                  "SELECT id, subject, question_type, title,"
                                  " COALESCE(NULLIF(body_json, 'null'::jsonb)::text, ''), status"
                                  " FROM question_pool_items WHERE id = ANY($1::bigint[])",
                                  pg::ArrayLiteral(ids))) {
      found[r[0].as<int64_t>()] =
          PoolRow{pg::Text(r[1]), pg::Text(r[2]), pg::Text(r[3]), pg::Text(r[4]), pg::Text(r[5])};
    }

    std::vector<QuestionBankItem> items;
    for (int64_t id : pool_item_ids) {
      auto it = found.find(id);
      if (it == found.end()) {
        result.skipped.push_back("#" + std::to_string(id) + " 不存在");
        continue;
      }
      const PoolRow& p = it->second;
      if (p.status == "disabled") {
        result.skipped.push_back("「" + p.title + "」已禁用");
        continue;
      }
      if (!bank_subject.empty() && !p.subject.empty() && bank_subject != p.subject) {
        result.skipped.push_back("「" + p.title + "」学科不匹配");
        continue;
      }
      PoolComposeBody converted = ParsePoolComposeBody(p.body_json);
      QuestionBankItem item;
      item.question_type = p.question_type.empty() ? std::string("single_choice") : p.question_type;
      item.title = p.title;
      item.body_json = std::move(converted.body_json);
      item.answer_card_type = std::move(converted.answer_card_type);
      item.scoring_points = std::move(converted.scoring_points);
      // Only kept items advance the counter, so skips leave no gaps: after a last sort_order of 4,
      // three kept items get 5, 6 and 7.
      item.sort_order = static_cast<int>(++sort);
      items.push_back(std::move(item));
    }
    InsertQuestionBankItems(tx, bank_id, items);
    result.added = static_cast<int64_t>(items.size());
    // Runs in the same transaction as the insert, so the new time and the new items become visible
    // together.
    pg::Exec(tx, "UPDATE question_banks SET updated_at = now() WHERE id = $1", bank_id);
  });
  return result;
}

}  // namespace orvella::repository
