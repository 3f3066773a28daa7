/*
 * Keeps one answer sheet per session and seat through its life: a delivery or a save creates it,
 * the hand-in submits it, grading scores it, and voiding or deleting ends it. Reads share one
 * column list and one scanner, and the saves share one upsert template whose condition decides
 * which statuses may be overwritten. The status rules sit in the SQL itself, so the row's state at
 * the moment of the write settles concurrent calls. Follow-up work that must happen once is
 * claimed by setting a flag that only the first caller finds unset.
 */
#include "internal/repository/answersheets/session_exam_answer.h"

#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_columns.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

// The columns of a sheet over "a" (session_exam_answers) and "st" (seats, left joined); 22
// columns, read by ScanAnswer.
const std::string& AnswerColumns() {
  // The scanner reads by position, so a column added in the middle shifts every index after it.
  // Columns that may be NULL are either given a default here or read as optional values there.
  static const std::string kCols =
      "a.id, a.session_id, a.seat_id, COALESCE(st.seat_no, ''), a.device_id,"
      " COALESCE(a.student_no, ''), COALESCE(a.student_name, ''), COALESCE(a.id_last4, ''),"
      " a.question_bank_id, a.answers_json::text, COALESCE(a.delivered_items_json::text, 'null'),"
      " a.status, a.difficulty_stats_recorded, a.wrong_book_recorded, a.grade_score,"
      " COALESCE(a.grade_comment, ''), COALESCE(a.grade_question_scores::text, '{}'),"
      " a.graded_by, " +
      pg::Micros("a.graded_at") + ", " + pg::Micros("a.submitted_at") + ", " +
      pg::Micros("a.created_at") + ", " + pg::Micros("a.updated_at");
  return kCols;
}

// A left join, so a sheet whose seat row is gone is still returned, with an empty seat number.
constexpr char kSeatJoin[] = " LEFT JOIN seats st ON st.id = a.seat_id";

SessionExamAnswer ScanAnswer(const pg::Row& r) {
  SessionExamAnswer a;
  a.id = r[0].as<int64_t>();
  a.session_id = r[1].as<int64_t>();
  a.seat_id = r[2].as<int64_t>();
  a.seat_no = r[3].as<std::string>();
  a.device_id = r[4].as<std::string>();
  a.student_no = r[5].as<std::string>();
  a.student_name = r[6].as<std::string>();
  a.id_last4 = r[7].as<std::string>();
  a.question_bank_id = pg::OptInt(r[8]);
  a.answers_json = r[9].as<std::string>();
  a.delivered_items_json = r[10].as<std::string>();
  a.status = r[11].as<std::string>();
  a.difficulty_stats_recorded = r[12].as<bool>();
  a.wrong_book_recorded = r[13].as<bool>();
  // NULL leaves the score unset, which keeps an ungraded sheet apart from one graded 0.
  if (!r[14].is_null()) a.grade_score = r[14].as<int>();
  a.grade_comment = r[15].as<std::string>();
  a.grade_question_scores = r[16].as<std::string>();
  a.graded_by = pg::OptInt(r[17]);
  a.graded_at = pg::OptTime(r[18]);
  a.submitted_at = pg::OptTime(r[19]);
  a.created_at = pg::Time(r[20]);
  a.updated_at = pg::Time(r[21]);
  return a;
}

// The input with its identity tidied and empty answers as {}.
ExamAnswerInput Normalized(const ExamAnswerInput& in) {
  ExamAnswerInput out = in;
  out.student_no = text::TrimSpace(in.student_no);
  out.student_name = text::TruncateBytesAtRune(text::TrimSpace(in.student_name), 64);
  out.id_last4 = text::TruncateBytesAtRune(text::TrimSpace(in.id_last4), 4);
  // Blank text is not valid JSON and would make the ::jsonb cast in the statement fail.
  if (text::TrimSpace(out.answers_json).empty()) out.answers_json = "{}";
  return out;
}

// One upsert statement returning the seat's sheet after the save; no row when the conflict
// update's condition refused the existing sheet.
SessionExamAnswer Upsert(Store& store, const std::string& sql, const ExamAnswerInput& raw) {
  const ExamAnswerInput in = Normalized(raw);
  pg::Result rows =
      store.pool.Query(sql, in.session_id, in.seat_id, in.device_id, in.question_bank_id,
                       in.answers_json, in.student_no, in.student_name, in.id_last4);
  // An insert always returns its row, so an empty result means that the existing sheet was
  // refused. A voided sheet ends in this exception too, not just a submitted one.
  if (rows.empty()) throw ExamAnswerAlreadySubmitted();
  return ScanAnswer(rows[0]);
}

// The four arguments become part of the statement's text, so they must be fixed SQL fragments;
// input values travel as $1 to $8 in the order Upsert passes them. Inside update and condition, x
// is the stored row and EXCLUDED the incoming one.
std::string UpsertSQL(std::string_view status, std::string_view submitted_at,
                      std::string_view update, std::string_view condition) {
  std::string sql =
      "WITH a AS (INSERT INTO session_exam_answers AS x (session_id, seat_id, device_id,"
      " question_bank_id, answers_json, status, student_no, student_name, id_last4,"
      " submitted_at, created_at, updated_at)"
      " VALUES ($1, $2, $3, $4, $5::jsonb, '";
  sql += status;
  // Empty identity fields become NULL here, and the COALESCE calls below then keep what is stored:
  // a sheet with student number "S1" still has it after a save that sends none.
  sql += "', NULLIF($6, ''), NULLIF($7, ''), NULLIF($8, ''), ";
  sql += submitted_at;
  sql +=
      ", now(), now())"
      " ON CONFLICT (session_id, seat_id) DO UPDATE SET answers_json = EXCLUDED.answers_json,"
      " student_no = COALESCE(EXCLUDED.student_no, x.student_no),"
      " student_name = COALESCE(EXCLUDED.student_name, x.student_name),"
      " id_last4 = COALESCE(EXCLUDED.id_last4, x.id_last4), updated_at = now(), ";
  // The text before this ends in a comma, so update must hold at least one assignment.
  sql += update;
  sql += " WHERE ";
  sql += condition;
  // Selecting from the returned rows is needed to see the new values: the table itself, read in
  // the same statement, would still show its state from before the write. The name "a" is the one
  // the shared column list expects.
  sql += " RETURNING x.*) SELECT " + AnswerColumns() + " FROM a" + kSeatJoin;
  return sql;
}

}  // namespace

SessionExamAnswer GetSessionExamAnswerBySeat(Store& store, int64_t session_id, int64_t seat_id) {
  static const std::string kSql = "SELECT " + AnswerColumns() + " FROM session_exam_answers a" +
                                  kSeatJoin + " WHERE a.session_id = $1 AND a.seat_id = $2";
  pg::Result rows = store.pool.Query(kSql, session_id, seat_id);
  if (rows.empty()) throw ExamAnswerNotFound();
  return ScanAnswer(rows[0]);
}

std::vector<SessionExamAnswer> ListSessionExamAnswers(Store& store, int64_t session_id) {
  // False sorts before true, so sheets with a known seat come first and the others follow by ID.
  // The "C" collation compares bytes whatever the database's locale: "A10" comes before "A2".
  static const std::string kSql = "SELECT " + AnswerColumns() + " FROM session_exam_answers a" +
                                  kSeatJoin +
                                  " WHERE a.session_id = $1"
                                  " ORDER BY (st.id IS NULL), st.seat_no COLLATE \"C\", a.id";
  pg::Result rows = store.pool.Query(kSql, session_id);
  std::vector<SessionExamAnswer> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(ScanAnswer(r));
  return out;
}

// Overwrites drafts only, so a late automatic save cannot change a sheet already handed in; it
// throws instead.
SessionExamAnswer UpsertSessionExamAnswerDraft(Store& store, const ExamAnswerInput& in) {
  static const std::string kSql =
      UpsertSQL(kExamAnswerDraft, "NULL",
                "device_id = EXCLUDED.device_id,"
                " question_bank_id = COALESCE(EXCLUDED.question_bank_id, x.question_bank_id)",
                "x.status = 'draft'");
  return Upsert(store, kSql, in);
}

// A repeated hand-in still replaces the answers but keeps the first time: submitted at 10:00 and
// sent again at 10:05, the sheet holds the later answers with 10:00. The CASE expressions see the
// status from before the update, although the same statement sets it. A voided sheet is refused.
SessionExamAnswer SubmitSessionExamAnswer(Store& store, const ExamAnswerInput& in) {
  // A draft becomes submitted with this save's device and bank; a submitted sheet keeps its own.
  static const std::string kSql = UpsertSQL(
      kExamAnswerSubmitted, "now()",
      "device_id = CASE WHEN x.status = 'draft' THEN EXCLUDED.device_id ELSE x.device_id END,"
      " question_bank_id = CASE WHEN x.status = 'draft'"
      "  THEN COALESCE(EXCLUDED.question_bank_id, x.question_bank_id) ELSE x.question_bank_id END,"
      " submitted_at = CASE WHEN x.status = 'draft' THEN now() ELSE x.submitted_at END,"
      " status = 'submitted'",
      "x.status IN ('draft', 'submitted')");
  return Upsert(store, kSql, in);
}

SessionExamAnswer SaveSessionExamAnswerGrade(Store& store, int64_t session_id, int64_t seat_id,
                                             int64_t grader_id, std::optional<int64_t> score,
                                             int64_t full_marks, const std::string& comment,
                                             const std::string& question_scores_json) {
  // Throws when there is no sheet, so a missing sheet is reported differently from one not handed
  // in.
  const SessionExamAnswer current = GetSessionExamAnswerBySeat(store, session_id, seat_id);
  if (current.status != kExamAnswerSubmitted) {
    throw ExamAnswerGradeRefused("exam answer is not submitted");
  }
  // Both ends are allowed: with 100 full marks, 0 and 100 pass and 101 is refused. An absent score
  // passes as well and stores NULL, replacing an earlier score while graded_at is still set.
  if (score && (*score < 0 || *score > full_marks)) {
    throw ExamAnswerGradeRefused(kErrScoreOutOfRange);
  }
  const std::string scores =
      text::TrimSpace(question_scores_json).empty() ? "{}" : question_scores_json;
  static const std::string kSql =
      "WITH a AS (UPDATE session_exam_answers SET grade_score = $3, grade_comment = $4,"
      " grade_question_scores = $5::jsonb, graded_by = $6, graded_at = now(), updated_at = now()"
      " WHERE session_id = $1 AND seat_id = $2 AND status = 'submitted' RETURNING *)"
      " SELECT " +
      AnswerColumns() + " FROM a" + kSeatJoin;
  // A negative grader ID is folded to 0 first, so it is stored the same way as a missing one.
  pg::Result rows = store.pool.Query(kSql, session_id, seat_id, score, comment, scores,
                                     pg::NullIfZero(grader_id > 0 ? grader_id : 0));
  // The sheet left "submitted" (voided) between the read and the update.
  if (rows.empty()) throw ExamAnswerGradeRefused("exam answer is not submitted");
  return ScanAnswer(rows[0]);
}

Session PublishExamExplanations(Store& store, int64_t session_id) {
  // The write comes first so that the session returned is read after the change; when no row was
  // written, nothing is read.
  if (WriteExamExplanationsPublished(store, session_id) == 0) throw NoRows();
  return GetSession(store, session_id);
}

}  // namespace orvella::repository

namespace orvella::repository {

// Records which items a seat was given, and the first delivery stays. A second call with another
// list keeps the stored list but may still update the device and the question bank. A sheet that
// is no longer a draft is left alone without an error.
void EnsureSessionExamDelivery(Store& store, int64_t session_id, int64_t seat_id,
                               const std::string& device_id, std::optional<int64_t> bank_id,
                               const std::string& delivered_json) {
  const std::string v = text::TrimSpace(delivered_json);
  // Nothing to deliver means no write at all, so no empty draft is created.
  if (v.empty() || v == "null") return;
  // An undelivered sheet can hold either SQL NULL or the JSON value null, and the two are not
  // equal in SQL, so the statement tests for both.
  store.pool.Exec(
      "INSERT INTO session_exam_answers AS x (session_id, seat_id, device_id, question_bank_id,"
      " answers_json, delivered_items_json, status, created_at, updated_at)"
      " VALUES ($1, $2, $3, $4, '{}'::jsonb, $5::jsonb, 'draft', now(), now())"
      " ON CONFLICT (session_id, seat_id) DO UPDATE SET"
      " device_id = CASE WHEN EXCLUDED.device_id <> '' THEN EXCLUDED.device_id"
      " ELSE x.device_id END,"
      " question_bank_id = COALESCE(EXCLUDED.question_bank_id, x.question_bank_id),"
      " delivered_items_json = CASE WHEN x.delivered_items_json IS NULL"
      " OR x.delivered_items_json = 'null'::jsonb THEN EXCLUDED.delivered_items_json"
      " ELSE x.delivered_items_json END,"
      " updated_at = now()"
      " WHERE x.status = 'draft'",
      session_id, seat_id, device_id, bank_id, v);
}

}  // namespace orvella::repository

namespace orvella::repository {

namespace {

// The hand-in of draft sheets: the session's, or only one terminal's when $2 is not empty.
constexpr char kSubmitDraftsSql[] =
    "UPDATE session_exam_answers SET status = 'submitted',"
    " submitted_at = COALESCE(submitted_at, now()), updated_at = now()"
    " WHERE session_id = $1 AND ($2 = '' OR device_id = $2) AND status = 'draft'";

}  // namespace

void SubmitDraftSessionExamAnswers(Store& store, int64_t session_id, std::string_view device_id) {
  // In the shared statement an empty device means the whole session, so without this return one
  // such seat would hand in everybody's drafts.
  if (device_id.empty()) return;  // a seat without a terminal has no sheet of its own
  store.pool.Exec(kSubmitDraftsSql, session_id, device_id);
}

// Returns how many drafts were handed in; a second call finds none left and returns 0.
int64_t SubmitDraftSessionExamAnswers(Store& store, int64_t session_id) {
  return static_cast<int64_t>(store.pool.Exec(kSubmitDraftsSql, session_id, std::string_view()));
}

// Voids drafts and submitted sheets alike and counts only those changed. The rows stay and keep
// their session and seat, so the draft and hand-in saves above refuse them while they exist.
int64_t VoidSessionExamAnswersForReopen(pg::Tx& tx, int64_t session_id) {
  return static_cast<int64_t>(
      pg::Exec(tx,
               "UPDATE session_exam_answers SET status = 'voided', updated_at = now()"
               " WHERE session_id = $1 AND status <> 'voided'",
               session_id)
          .affected_rows());
}

// The result counts the voiding and not the delete: 1 when the caller says the sheet is voided
// already, otherwise the rows the update changed, which is 0 for an unknown ID. The delete runs in
// either case and frees the seat for a new sheet.
int64_t DiscardSessionExamAnswerForRetake(pg::Tx& tx, int64_t answer_id, bool already_voided) {
  const int64_t voided =
      already_voided ? 1
                     : static_cast<int64_t>(
                           pg::Exec(tx,
                                    "UPDATE session_exam_answers SET status = 'voided',"
                                    " updated_at = now() WHERE id = $1 AND status <> 'voided'",
                                    answer_id)
                               .affected_rows());
  pg::Exec(tx, "DELETE FROM session_exam_answers WHERE id = $1", answer_id);
  return voided;
}

// True for one caller only: a concurrent one waits on the row, then finds the flag set and gets no
// row back. An unknown ID gives false too. A rollback clears the flag again, so the recording
// belongs in the same transaction.
bool ClaimSheetDifficultyRecording(pg::Tx& tx, int64_t sheet_id) {
  return !pg::Exec(tx,
                   "UPDATE session_exam_answers SET difficulty_stats_recorded = true,"
                   " updated_at = now() WHERE id = $1 AND NOT difficulty_stats_recorded"
                   " RETURNING id",
                   sheet_id)
              .empty();
}

// Reads without claiming, so the answer may be outdated by the time it is used; the claim below
// decides. Here a missing sheet throws, there it gives false.
bool IsExamAnswerWrongBookRecorded(Store& store, int64_t sheet_id) {
  pg::Result r = store.pool.Query(
      "SELECT wrong_book_recorded FROM session_exam_answers WHERE id = $1", sheet_id);
  if (r.empty()) throw NotFound();
  return r[0][0].as<bool>();
}

namespace {
constexpr char kClaimWrongBook[] =
    "UPDATE session_exam_answers SET wrong_book_recorded = true, updated_at = now()"
    " WHERE id = $1 AND NOT wrong_book_recorded RETURNING id";
}  // namespace

// The flag is kept or undone together with the caller's other writes.
bool ClaimExamAnswerWrongBook(pg::Tx& tx, int64_t sheet_id) {
  return !pg::Exec(tx, kClaimWrongBook, sheet_id).empty();
}

// Runs on the pool, outside any transaction of the caller, so a rollback there does not clear the
// flag.
bool ClaimExamAnswerWrongBook(Store& store, int64_t sheet_id) {
  return !store.pool.Query(kClaimWrongBook, sheet_id).empty();
}

}  // namespace orvella::repository
