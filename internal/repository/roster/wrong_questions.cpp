/*
 * Stores and reads the wrong-question book in student_wrong_questions and finds the card question
 * an entry refers to. Recorded sheets enter through an upsert that merges repeats of a question
 * into one row. The list, subject, single-row and mastered-flag statements share one SQL condition
 * that hides what a running exam session must not reveal, so a change to it reaches them all. Full
 * rows share one column list and one scanner, which must stay in step. The card lookup stands
 * apart and reads item bodies by the sign of the item ID.
 */
#include "internal/repository/roster/wrong_questions.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/exam_scope_sql.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The column order here is the index order ScanRow reads, so both change together. The left joins
// keep a row whose paper or task no longer exists, with an empty name. Callers append their WHERE
// clause and rely on the alias w.
const std::string& SelectSQL() {
  static const std::string kSQL =
      "SELECT w.id, w.student_identity_id, w.subject, w.question_bank_id,"
      " COALESCE(qb.name, ''), w.item_id, w.question_id, w.question_type, w.title,"
      " w.user_answer_json::text, w.standard_answer_json::text, w.last_session_id,"
      " w.last_exam_task_id, COALESCE(t.name, ''), w.wrong_count, " +
      pg::Micros("w.first_wrong_at") + ", " + pg::Micros("w.last_wrong_at") + ", " +
      pg::Micros("w.mastered_at") +
      " FROM student_wrong_questions w"
      " LEFT JOIN question_banks qb ON qb.id = w.question_bank_id"
      " LEFT JOIN exam_tasks t ON t.id = w.last_exam_task_id";
  return kSQL;
}

// Reads by position in SelectSQL's list. Columns that can be NULL go through the optional readers;
// the joined names need none because the query already turns NULL into an empty string.
WrongQuestion ScanRow(const pg::Row& r) {
  WrongQuestion q;
  q.id = r[0].as<int64_t>();
  q.student_identity_id = r[1].as<int64_t>();
  q.subject = r[2].as<std::string>();
  q.question_bank_id = pg::OptInt(r[3]);
  q.question_bank_name = r[4].as<std::string>();
  q.item_id = r[5].as<int64_t>();
  q.question_id = r[6].as<std::string>();
  q.question_type = r[7].as<std::string>();
  q.title = r[8].as<std::string>();
  q.user_answer_json = pg::OptText(r[9]);
  q.standard_answer_json = pg::OptText(r[10]);
  q.last_session_id = pg::OptInt(r[11]);
  q.last_exam_task_id = pg::OptInt(r[12]);
  q.last_exam_task_name = r[13].as<std::string>();
  q.wrong_count = r[14].as<int64_t>();
  q.first_wrong_at = pg::Time(r[15]);
  q.last_wrong_at = pg::Time(r[16]);
  q.mastered_at = pg::OptTime(r[17]);
  return q;
}

// Whether the row `w` is withheld from a terminal in the running exam session that the
// placeholder `s` names (see the header); false for a session not above 0. Only a definite
// match withholds: a NULL anywhere reads as no match.
std::string WithheldSQL(const std::string& s) {
  // `s` is spliced in as SQL text several times, so it must be a placeholder such as $4, not a
  // value. A NULL paper ID inside an IN list can make the condition NULL; without the outer
  // COALESCE, the callers' AND NOT would then drop the row instead of keeping it. The pattern lets
  // only up to 18 digits reach the bigint cast, so an item ID like 12a becomes NULL instead of
  // failing the query, and a delivered_items_json that is not an array counts as empty.
  return "COALESCE(" + s + " > 0 AND (w.last_session_id = " + s +
         " OR w.question_bank_id IN ("
         "  WITH task AS (SELECT task_id FROM " +
         ExamScopeSQL(s) +
         " sc)"
         "  SELECT question_bank_id FROM sessions WHERE id = " +
         s +
         "  UNION ALL SELECT question_bank_id FROM session_exam_answers WHERE session_id = " + s +
         "  UNION ALL SELECT question_bank_id FROM exam_tasks WHERE id IN (SELECT task_id FROM "
         "task)"
         "  UNION ALL SELECT question_bank_id FROM exam_task_papers"
         "   WHERE exam_task_id IN (SELECT task_id FROM task)"
         "  UNION ALL SELECT question_bank_id FROM exam_candidates"
         "   WHERE exam_task_id IN (SELECT task_id FROM task)"
         "  UNION ALL SELECT question_bank_id FROM exam_group_seat_plans"
         "   WHERE exam_task_id IN (SELECT task_id FROM task))"
         " OR w.item_id IN ("
         "  SELECT CASE WHEN e->>'id' ~ '^-?[0-9]{1,18}$' THEN (e->>'id')::bigint END"
         "    FROM session_exam_answers a CROSS JOIN LATERAL jsonb_array_elements("
         "      CASE WHEN jsonb_typeof(a.delivered_items_json) = 'array'"
         "      THEN a.delivered_items_json ELSE '[]'::jsonb END) e"
         "   WHERE a.session_id = " +
         s + ")), false)";
}

// A missing key and a value of another type both give an empty string, so a numeric title does not
// throw.
std::string TextOf(const nlohmann::ordered_json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

CardQuestion CardOf(const nlohmann::ordered_json& q) {
  return CardQuestion{TextOf(q, "title"), TextOf(q, "type"), q.dump()};
}

}  // namespace

// EXCLUDED is the incoming row and w the stored one. For a stored count of 2 with task 5, an input
// without a task gives count 3 and keeps task 5, while first_wrong_at stays as it was because the
// update does not name it. Each input runs as its own statement, so the same question twice in one
// call counts twice; PostgreSQL refuses a single INSERT that would update one row twice.
void UpsertStudentWrongQuestions(pg::Tx& tx, const std::vector<WrongQuestionInput>& inputs) {
  static const std::string kSql =
      "INSERT INTO student_wrong_questions AS w (student_identity_id, subject, question_bank_id,"
      " item_id, question_id, question_type, title, user_answer_json, standard_answer_json,"
      " last_session_id, last_exam_task_id)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7, $8::json, $9::json, $10, $11)"
      " ON CONFLICT (student_identity_id, question_bank_id, item_id, question_id) DO UPDATE SET"
      "   subject = EXCLUDED.subject, question_type = EXCLUDED.question_type,"
      "   title = EXCLUDED.title, user_answer_json = EXCLUDED.user_answer_json,"
      "   standard_answer_json = EXCLUDED.standard_answer_json,"
      "   last_session_id = EXCLUDED.last_session_id,"
      "   last_exam_task_id = COALESCE(EXCLUDED.last_exam_task_id, w.last_exam_task_id),"
      "   wrong_count = w.wrong_count + 1, last_wrong_at = now(), updated_at = now(),"
      "   mastered_at = NULL";
  // An empty string is not valid JSON: the ::json cast would fail and abort the caller's whole
  // transaction.
  const auto or_empty = [](const std::string& v) { return v.empty() ? std::string("{}") : v; };
  for (const WrongQuestionInput& in : inputs) {
    if (in.student_identity_id <= 0 || in.question_id.empty()) continue;
    pg::Exec(tx, kSql, in.student_identity_id, in.subject, in.question_bank_id, in.item_id,
             in.question_id, in.question_type, in.title, or_empty(in.user_answer_json),
             or_empty(in.standard_answer_json), in.last_session_id, in.last_exam_task_id);
  }
}

std::vector<WrongQuestion> ListStudentWrongQuestions(Store& store, int64_t student_identity_id,
                                                     const std::string& subject,
                                                     bool include_mastered,
                                                     int64_t running_exam_session) {
  // An empty $2 or a true $3 switches its filter off, so one statement serves every combination.
  // The placeholder given to WithheldSQL must match the position of running_exam_session in the
  // Query call. The ID breaks ties between equal times and keeps the order stable.
  static const std::string kSQL =
      SelectSQL() +
      " WHERE w.student_identity_id = $1 AND ($2 = '' OR w.subject = $2)"
      "  AND ($3 OR w.mastered_at IS NULL) AND NOT " +
      WithheldSQL("$4") + " ORDER BY w.last_wrong_at DESC, w.id DESC";
  std::vector<WrongQuestion> out;
  if (student_identity_id <= 0) return out;
  pg::Result rows =
      store.pool.Query(kSQL, student_identity_id, subject, include_mastered, running_exam_session);
  out.reserve(rows.size());
  for (const pg::Row& r : rows) out.push_back(ScanRow(r));
  return out;
}

std::vector<std::string> ListStudentWrongQuestionSubjects(Store& store, int64_t student_identity_id,
                                                          int64_t running_exam_session) {
  // The withholding applies to rows before DISTINCT, so a subject disappears only when all its
  // questions are withheld.
  static const std::string kSQL =
      "SELECT DISTINCT w.subject FROM student_wrong_questions w"
      " WHERE w.student_identity_id = $1 AND w.subject <> '' AND NOT " +
      WithheldSQL("$2") + " ORDER BY w.subject";
  std::vector<std::string> out;
  if (student_identity_id <= 0) return out;
  pg::Result rows = store.pool.Query(kSQL, student_identity_id, running_exam_session);
  for (const pg::Row& r : rows) out.push_back(r[0].as<std::string>());
  return out;
}

WrongQuestion GetStudentWrongQuestion(Store& store, int64_t student_identity_id, int64_t id,
                                      int64_t running_exam_session) {
  static const std::string kSQL =
      SelectSQL() + " WHERE w.id = $1 AND w.student_identity_id = $2 AND NOT " + WithheldSQL("$3");
  pg::Result rows = store.pool.Query(kSQL, id, student_identity_id, running_exam_session);
  // A missing row, another student's row and a withheld row all end here, so the caller cannot
  // tell them apart.
  if (rows.empty()) throw NotFound();
  return ScanRow(rows[0]);
}

// Lookup, check and update are one statement. PostgreSQL runs the UPDATE even though the final
// SELECT does not read from it. No row means the question is not in this student's book; held =
// true means it was found but left unchanged. With $3 false the CASE has no ELSE and yields NULL,
// which clears the mark.
WrongQuestion SetStudentWrongQuestionMastered(Store& store, int64_t student_identity_id, int64_t id,
                                              bool mastered, int64_t running_exam_session) {
  // The student's row with whether it is withheld; only a row not withheld is changed.
  static const std::string kSQL =
      "WITH target AS (SELECT w.id, " + WithheldSQL("$4") +
      " AS held FROM student_wrong_questions w WHERE w.id = $1 AND w.student_identity_id = $2),"
      " changed AS (UPDATE student_wrong_questions u"
      "  SET mastered_at = CASE WHEN $3 THEN now() END, updated_at = now()"
      "  FROM target WHERE u.id = target.id AND NOT target.held RETURNING u.id)"
      " SELECT held FROM target";
  pg::Result rows = store.pool.Query(kSQL, id, student_identity_id, mastered, running_exam_session);
  if (rows.empty()) throw NotFound();
  if (rows[0][0].as<bool>()) throw WrongQuestionWithheld();
  // Needs a second statement, since every part of the first sees the table as it was before the
  // update.
  return GetStudentWrongQuestion(store, student_identity_id, id, running_exam_session);
}

std::optional<CardQuestion> LookupCardQuestion(Store& store,
                                               std::optional<int64_t> question_bank_id,
                                               int64_t item_id, const std::string& question_id) {
  if (question_id.empty() || item_id == 0) return std::nullopt;
  pg::Result rows;
  // The sign picks the table: item ID -12 reads row 12 of question_pool_items, where the paper ID
  // plays no part.
  if (item_id < 0) {
    rows =
        store.pool.Query("SELECT body_json::text FROM question_pool_items WHERE id = $1", -item_id);
    if (rows.empty()) throw NotFound();
  } else {
    // A NULL paper ID turns the paper filter off; the cast gives that parameter a type PostgreSQL
    // can resolve.
    rows = store.pool.Query(
        "SELECT body_json::text FROM question_bank_items"
        " WHERE id = $1 AND ($2::bigint IS NULL OR bank_id = $2)",
        item_id, question_bank_id);
    if (rows.empty()) return std::nullopt;
  }
  if (rows[0][0].is_null()) return std::nullopt;
  // With exceptions off, malformed text parses to a discarded value, which is not an object and so
  // ends at the next check.
  nlohmann::ordered_json body = nlohmann::ordered_json::parse(rows[0][0].c_str(), nullptr, false);
  if (!body.is_object()) return std::nullopt;
  auto list = body.find("card_questions");
  if (list == body.end() || !list->is_array()) return std::nullopt;
  for (const auto& q : *list) {
    if (!q.is_object()) continue;
    auto id = q.find("id");
    if (id != q.end() && id->is_string() && id->get<std::string>() == question_id) {
      return CardOf(q);
    }
  }
  // Reached when no ID matched. A sole question is taken whatever its ID, but with two or more
  // there is no telling which was meant, so the result is nothing.
  if (list->size() == 1 && list->front().is_object()) return CardOf(list->front());
  return std::nullopt;
}

}  // namespace orvella::repository
