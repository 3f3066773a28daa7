/*
 * Composes exam papers from question pool items: it loads the candidates of a scope, passes them
 * to the papercompose engine and turns the chosen ids into scored bank items. AutoComposePreview
 * is the shared core; generate and regenerate call it and then write its result in a transaction.
 * The scope is synced between request and rules before candidates are loaded, so that selection
 * and stored rules agree on it. Stored and unstored items take the same path: read the chosen pool
 * rows, convert them in result order, apply the scores. A failed tag-link read or final read-back
 * is passed to SkipStep, whereas a failed write throws.
 */
#include "internal/repository/questionbanks/paper_compose.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "internal/repository/core/question_bank_errors.h"
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/questionbanks/question_pool_compose.h"
#include "pkg/subjects/subjects.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

using papercompose::Candidate;
using papercompose::ComposeRules;
using papercompose::ojson;
using papercompose::Result;

// Builds a PostgreSQL array literal for a bigint[] parameter: ids 7 and 9 give {7,9}. An empty
// list gives {}, which = ANY matches with no row.
std::string IDArray(const std::vector<int64_t>& ids) {
  std::string out = "{";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(ids[i]);
  }
  return out + "}";
}

// A value of blanks counts as absent: two spaces with the fallback " 7 " give "7".
std::string TrimmedOr(const std::string& value, const std::string& fallback) {
  std::string v = text::TrimSpace(value);
  return v.empty() ? text::TrimSpace(fallback) : v;
}

// The tag IDs of a pool body's card questions, in order; none when the body does not read as
// {"card_questions": [{"tag_ids": [...]}, ...]}.
std::vector<int64_t> tagsFromPoolBody(const std::string& body_json) {
  // With exceptions turned off, broken JSON comes back as a discarded value, which has to be
  // tested before any other use.
  nlohmann::json body = nlohmann::json::parse(body_json, nullptr, false);
  if (body.is_discarded() || !(body.is_object() || body.is_null())) return {};
  std::vector<int64_t> out;
  if (body.is_null()) return out;
  auto questions = body.find("card_questions");
  if (questions == body.end() || questions->is_null()) return out;
  if (!questions->is_array()) return {};
  for (const auto& q : *questions) {
    // Nulls are tolerated and passed over, but a value of the wrong type makes the function return
    // an empty list, dropping even the tags gathered from earlier questions.
    if (q.is_null()) continue;
    if (!q.is_object()) return {};
    auto tags = q.find("tag_ids");
    if (tags == q.end() || tags->is_null()) continue;
    if (!tags->is_array()) return {};
    for (const auto& t : *tags) {
      if (t.is_null()) {
        // The 0 is no usable tag; ListQuestionPoolCandidates drops ids below 1 when it merges.
        out.push_back(0);
      } else if (t.is_number_integer() || t.is_number_unsigned()) {
        // A larger unsigned number would not fit the signed id and could turn into a different
        // one.
        if (t.is_number_unsigned() && t.get<uint64_t>() > uint64_t(INT64_MAX)) return {};
        out.push_back(t.get<int64_t>());
      } else {
        return {};
      }
    }
  }
  return out;
}

// One pool item as it becomes a bank item.
struct PoolItemRow {
  std::string question_type;
  std::string title;
  std::string body_json;
  std::string status;
};

// The pool items of the result, read in one statement; a chosen item that no longer exists
// throws.
std::unordered_map<int64_t, PoolItemRow> ReadChosenPoolItems(
    const std::vector<int64_t>& ids,
    const std::function<pg::Result(const std::string&, const std::string&)>& query) {
  static const std::string kSQL =
      "SELECT id, question_type, title, COALESCE(body_json::text, ''), status"
      " FROM question_pool_items WHERE id = ANY($1::bigint[])";
  std::unordered_map<int64_t, PoolItemRow> rows;
  for (const auto& r : query(kSQL, IDArray(ids))) {
    rows[r[0].as<int64_t>()] = PoolItemRow{r[1].as<std::string>(), r[2].as<std::string>(),
                                           r[3].as<std::string>(), r[4].as<std::string>()};
  }
  // The query returns fewer rows for missing ids without an error, so the requested ids are
  // checked one by one. A repeated id passes, as both look up the same row.
  for (int64_t id : ids) {
    if (rows.count(id) == 0) {
      throw std::runtime_error("question pool item " + std::to_string(id) + " not found");
    }
  }
  return rows;
}

// The bank items of a result in result order: disabled pool items skipped, bodies converted and
// scored, sort orders 1, 2, ...
std::vector<QuestionBankItem> ItemsFromResult(
    int64_t bank_id, const Result& result, const std::unordered_map<int64_t, PoolItemRow>& rows) {
  std::unordered_map<int64_t, double> scores;
  // Scores are looked up by pool item id, because the loop below follows pool_item_ids and not
  // items. An id without an entry gets 0, which leaves its body and scoring points unscored.
  for (const auto& it : result.items) scores[it.pool_item_id] = it.score;
  std::vector<QuestionBankItem> items;
  for (int64_t id : result.pool_item_ids) {
    const PoolItemRow& row = rows.at(id);
    // The status was read after the selection, so an item disabled in between is dropped here.
    // This can leave fewer items than the result lists.
    if (row.status == "disabled") continue;
    PoolComposeBody converted = ParsePoolComposeBody(row.body_json);
    QuestionBankItem item;
    item.id = -id;
    item.bank_id = bank_id;
    item.question_type = row.question_type.empty() ? "single_choice" : row.question_type;
    item.title = row.title;
    item.body_json = std::move(converted.body_json);
    item.scoring_points = std::move(converted.scoring_points);
    item.answer_card_type = std::move(converted.answer_card_type);
    auto score = scores.find(id);
    ApplyScoreToBankItem(item.body_json, item.scoring_points, item.question_type,
                         score == scores.end() ? 0 : score->second);
    // Numbered from the items kept so far, so skipped ones leave no gap: with the second of three
    // disabled, the others get 1 and 2.
    item.sort_order = static_cast<int>(items.size()) + 1;
    items.push_back(std::move(item));
  }
  return items;
}

// Writes the composed items into the bank, inside the caller's transaction: one read of the
// chosen pool items, one insert of every item, and the bank's updated_at.
void WriteComposedItems(pg::Tx& tx, int64_t bank_id, const Result& result) {
  // The read runs on the transaction's own connection; BuildBankItemsFromPoolResult passes a pool
  // query to the same reader instead.
  auto rows = ReadChosenPoolItems(
      result.pool_item_ids,
      [&](const std::string& sql, const std::string& ids) { return pg::Exec(tx, sql, ids); });
  InsertQuestionBankItems(tx, bank_id, ItemsFromResult(bank_id, result, rows));
  pg::Exec(tx, "UPDATE question_banks SET updated_at = now() WHERE id = $1", bank_id);
}

std::optional<QuestionBank> LoadBank(Store& store, int64_t bank_id) {
  try {
    return GetQuestionBank(store, bank_id);
  } catch (const std::exception& e) {
    SkipStep("read composed paper", e, {{"question_bank_id", bank_id}});
    // The paper is written; a failed read-back only leaves it out of the reply.
    return std::nullopt;
  }
}

// Tells whether stored rules are blank in one of the forms handled here. Regenerating refuses such
// a paper, while ParseBankComposeRules answers with defaults.
bool NoRules(const std::string& raw) {
  std::string r = text::TrimSpace(raw);
  return r.empty() || r == "{}" || r == "null";
}

// Whole microseconds since the epoch, so 1.5 seconds is 1500000. No time becomes a NULL parameter,
// which makes the whole publish_at expression in the insert NULL.
std::optional<int64_t> Micros(const std::optional<std::chrono::system_clock::time_point>& t) {
  if (!t) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::microseconds>(t->time_since_epoch()).count();
}

}  // namespace

ComposeScope ComposeScopeFromRequest(const AutoComposeRequest& req) {
  ComposeScope s;
  s.subject = req.subject;
  s.grade_level = TrimmedOr(req.grade_level, req.rules.grade_level);
  s.grade = TrimmedOr(req.grade, req.rules.grade);
  s.term_volume = TrimmedOr(req.term_volume, req.rules.term_volume);
  // A textbook present in the request wins even when it is 0: with 0 in the request and 5 in the
  // rules the scope is 0, meaning any textbook. The subject has no fallback in the rules.
  if (req.textbook_id.has_value()) {
    s.textbook_id = *req.textbook_id;
  } else if (req.rules.textbook_id.has_value()) {
    s.textbook_id = *req.rules.textbook_id;
  }
  return s;
}

// Running this twice gives the same result as once, which matters because generate syncs and then
// calls preview, which syncs its own copy again. A scope without a textbook clears the one in the
// rules, so the second run cannot bring it back.
void SyncComposeScopeIntoRules(AutoComposeRequest& req) {
  ComposeScope s = ComposeScopeFromRequest(req);
  req.grade_level = s.grade_level;
  req.grade = s.grade;
  req.term_volume = s.term_volume;
  if (s.textbook_id > 0) req.textbook_id = s.textbook_id;
  req.rules.grade_level = s.grade_level;
  req.rules.grade = s.grade;
  req.rules.term_volume = s.term_volume;
  req.rules.textbook_id = s.textbook_id > 0 ? std::optional<int64_t>(s.textbook_id) : std::nullopt;
}

std::vector<Candidate> ListQuestionPoolCandidates(Store& store, const ComposeScope& scope) {
  // An empty text or a textbook of 0 switches its condition off. Ordering by id gives the
  // selection the same input order for the same pool contents.
  static const std::string kItems =
      "SELECT id, question_type, title, COALESCE(body_json::text, ''), difficulty_preset,"
      " difficulty_auto FROM question_pool_items"
      " WHERE subject = $1 AND status IN ('enabled', 'draft')"
      " AND ($2 = '' OR grade_level = $2) AND ($3 = '' OR grade = $3)"
      " AND ($4 = '' OR term_volume = $4) AND ($5::bigint = 0 OR textbook_id = $5::bigint)"
      " ORDER BY id";
  pg::Result rows =
      store.pool.Query(kItems, subjects::NormalizeCode(scope.subject), scope.grade_level,
                       scope.grade, scope.term_volume, scope.textbook_id);
  std::vector<Candidate> out;
  out.reserve(rows.size());
  std::vector<int64_t> ids;
  for (const auto& r : rows) {
    Candidate c;
    c.id = r[0].as<int64_t>();
    c.question_type = r[1].as<std::string>();
    c.title = r[2].as<std::string>();
    c.body_json = r[3].as<std::string>();
    c.difficulty =
        papercompose::EffectiveDifficulty(pg::OptFloat(r[4]), pg::OptFloat(r[5]), c.body_json);
    ids.push_back(c.id);
    out.push_back(std::move(c));
  }
  if (out.empty()) return out;

  // listQuestionPoolTagIDsByItems: every link of the found items in one statement.
  std::unordered_map<int64_t, std::vector<int64_t>> links;
  // Tags are an optional input here: a failure is recorded and composition goes on with the tags
  // found in the bodies.
  try {
    pg::Result link_rows = store.pool.Query(
        "SELECT item_id, tag_id FROM question_pool_tag_links WHERE item_id = ANY($1::bigint[])"
        " ORDER BY item_id, tag_id",
        IDArray(ids));
    for (const auto& r : link_rows) links[r[0].as<int64_t>()].push_back(r[1].as<int64_t>());
  } catch (const std::exception& e) {
    SkipStep("read pool tag links", e);
    links.clear();  // the items are then composed without their link tags
  }
  // Link tags go first, then body tags; the first occurrence of an id stays and ids below 1 are
  // dropped. Links 3, 5 and body tags 5, 0, 8 give 3, 5, 8.
  for (Candidate& c : out) {
    std::vector<int64_t> all = links[c.id];
    std::vector<int64_t> from_body = tagsFromPoolBody(c.body_json);
    all.insert(all.end(), from_body.begin(), from_body.end());
    std::unordered_set<int64_t> seen;
    for (int64_t t : all) {
      if (t >= 1 && seen.insert(t).second) c.tag_ids.push_back(t);
    }
  }
  return out;
}

// Takes the request by value, so syncing the scope does not change the caller's copy.
AutoComposeResponse AutoComposePreview(Store& store, AutoComposeRequest req) {
  SyncComposeScopeIntoRules(req);
  std::vector<Candidate> candidates =
      ListQuestionPoolCandidates(store, ComposeScopeFromRequest(req));
  ComposeRules rules = req.rules;
  // The request's target fills in only for rules that have none: rules with 0.6 keep it when the
  // request says 0.4, while rules with 0 take 0.4.
  if (rules.target_difficulty == 0 && req.target_difficulty > 0) {
    rules.target_difficulty = req.target_difficulty;
  }
  AutoComposeResponse resp;
  resp.preview = req.relax_tolerance ? papercompose::SelectWithRelax(std::move(candidates),
                                                                     req.max_tolerance, rules)
                                     : papercompose::Select(std::move(candidates), rules);
  resp.shortages = resp.preview.shortages;
  return resp;
}

AutoComposeResponse AutoComposeGenerate(Store& store, int64_t user_id, AutoComposeRequest req) {
  // Synced here as well as in the preview, because the bank row and the stored rules below are
  // written from this copy of the request.
  SyncComposeScopeIntoRules(req);
  AutoComposeResponse resp = AutoComposePreview(store, req);
  ComposeRules decide = req.rules;
  const bool pool_random = decide.IsPoolRandom();
  // A pool-random paper is created without fixed items, so an empty preview does not stop it. For
  // other rules this return comes before any write, and bank_id stays 0.
  if (!pool_random && resp.preview.items.empty()) return resp;

  // The stored rules spell out the "any" that stands in for an empty match. The change is made on
  // a copy, after the selection has run.
  ComposeRules stored = req.rules;
  for (papercompose::TagRule& r : stored.tag_rules) {
    if (r.match.empty()) r.match = "any";
  }
  // For the bank's own column the request's target comes first, then that of the rules; with
  // neither positive the column is NULL.
  std::optional<double> target;
  if (req.target_difficulty > 0) {
    target = req.target_difficulty;
  } else if (req.rules.target_difficulty > 0) {
    target = req.rules.target_difficulty;
  }
  // Zero or negative settings are replaced before they are stored: 15 for the recording minutes,
  // 60 for the pass score and 90 for the exam minutes. A user id of 0 is stored as NULL.
  const int64_t bank_id =
      store.pool
          .QueryRow(
              "INSERT INTO question_banks (name, paper_no, subject, grade_level, summary,"
              " record_duration_minutes, pass_score, target_difficulty, exam_duration_minutes,"
              " publish_at, compose_rules, status, created_by)"
              " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9,"
              " 'epoch'::timestamptz + $10::bigint * interval '1 microsecond', $11::jsonb,"
              " 'draft', $12) RETURNING id",
              req.name, req.paper_no, subjects::NormalizeCode(req.subject), req.grade_level,
              req.summary, req.record_duration_minutes > 0 ? req.record_duration_minutes : 15,
              req.pass_score > 0 ? req.pass_score : 60, target,
              req.exam_duration_minutes > 0 ? req.exam_duration_minutes : 90,
              Micros(req.publish_at), papercompose::ToJSON(stored).dump(),
              pg::NullIfZero(user_id))[0]
          .as<int64_t>();
  if (!pool_random) {
    store.pool.WithTx([&](pg::Work& tx) { WriteComposedItems(tx, bank_id, resp.preview); });
  }
  resp.bank_id = bank_id;
  resp.bank = LoadBank(store, bank_id);
  return resp;
}

AutoComposeResponse AutoComposeRegenerate(Store& store, int64_t bank_id, bool relax_tolerance,
                                          double max_tolerance) {
  QuestionBank bank = GetQuestionBank(store, bank_id);
  // Refuses early on an unlocked read, before any composing is done. The status may still change
  // until the transaction below takes the lock, so this check does not replace the one there.
  if (!QuestionBankEditable(bank.status)) throw QuestionBankNotEditable();
  if (NoRules(bank.compose_rules)) throw NoComposeRules();
  // Grade, term volume and textbook are not set from the bank; they stay empty in the request, so
  // the scope takes them from the stored rules.
  AutoComposeRequest req;
  req.rules = papercompose::ParseRules(bank.compose_rules);
  req.name = bank.name;
  req.paper_no = bank.paper_no;
  req.subject = bank.subject;
  req.grade_level = bank.grade_level;
  req.summary = bank.summary;
  req.pass_score = bank.pass_score;
  req.exam_duration_minutes = bank.exam_duration_minutes;
  req.record_duration_minutes = bank.record_duration_minutes;
  req.publish_at = bank.publish_at;
  if (bank.target_difficulty) req.target_difficulty = *bank.target_difficulty;
  req.relax_tolerance = relax_tolerance;
  req.max_tolerance = max_tolerance;

  AutoComposeResponse resp = AutoComposePreview(store, req);
  // An empty selection leaves the paper's present items in place, and bank_id 0 tells the caller
  // that nothing changed.
  if (resp.preview.items.empty()) return resp;
  // replaceBankItemsFromCompose: the status is checked again under the bank row lock.
  store.pool.WithTx([&](pg::Work& tx) {
    // The lock has to precede the delete. Delete and insert share one transaction, so if a chosen
    // pool item has vanished and the write throws, the old items come back with the rollback.
    LockEditableQuestionBank(tx, bank_id);
    pg::Exec(tx, "DELETE FROM question_bank_items WHERE bank_id = $1", bank_id);
    WriteComposedItems(tx, bank_id, resp.preview);
  });
  resp.bank_id = bank_id;
  resp.bank = LoadBank(store, bank_id);
  return resp;
}

std::vector<QuestionBankItem> BuildBankItemsFromPoolResult(Store& store, int64_t bank_id,
                                                           const Result& result) {
  // Nothing chosen needs no query.
  if (result.pool_item_ids.empty()) return {};
  auto rows = ReadChosenPoolItems(
      result.pool_item_ids,
      [&](const std::string& sql, const std::string& ids) { return store.pool.Query(sql, ids); });
  return ItemsFromResult(bank_id, result, rows);
}

ComposeRules ParseBankComposeRules(const QuestionBank* bank) {
  ComposeRules defaults;
  defaults.target_difficulty = 0.5;
  defaults.difficulty_tolerance = 0.1;
  if (bank == nullptr || NoRules(bank->compose_rules)) return defaults;
  // Only std::invalid_argument leads to the defaults; an exception of another type reaches the
  // caller.
  try {
    ComposeRules rules = papercompose::ParseRules(bank->compose_rules);
    rules.Normalize();
    return rules;
  } catch (const std::invalid_argument&) {
    return defaults;
  }
}

void ApplyScoreToBankItem(std::string& body_json, std::string& scoring_points,
                          const std::string& question_type, double score) {
  // Written as a negation so that NaN is turned away along with zero and negative scores.
  if (!(score > 0)) return;
  if (question_type == "practical") {
    ojson points = ojson::parse(scoring_points, nullptr, false);
    // Each entry has to be an object, since setting a key on another kind of JSON value would
    // throw. A list that fails the test is replaced as a whole by the single point below.
    bool readable =
        !points.is_discarded() && points.is_array() && !points.empty() &&
        std::all_of(points.begin(), points.end(), [](const ojson& p) { return p.is_object(); });
    if (readable) {
      // The first point receives the full score and later points keep what they had: a score of 10
      // on two points sets 10 on the first and leaves the second alone.
      points[0]["max_score"] = papercompose::Number(score);
    } else {
      points = ojson::array({ojson{{"id", "p1"},
                                   {"title", "考查要点"},
                                   {"max_score", papercompose::Number(score)},
                                   {"rubric_detail", ""}}});
    }
    scoring_points = points.dump();
    return;
  }
  ojson body = ojson::parse(body_json, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return;
  auto questions = body.find("card_questions");
  if (questions == body.end() || !questions->is_array() || questions->empty()) return;
  // Checked in a pass of its own before anything is written, so one malformed question leaves the
  // body text exactly as it was.
  for (const ojson& q : *questions) {
    if (!q.is_object()) return;
  }
  // The list is known not to be empty here, so the division is defined: a score of 10 over 4
  // questions gives 2.5 to each. Weights already present are overwritten.
  const double each = score / static_cast<double>(questions->size());
  for (ojson& q : *questions) q["score_weight"] = papercompose::Number(each);
  body_json = body.dump();
}

}  // namespace orvella::repository
