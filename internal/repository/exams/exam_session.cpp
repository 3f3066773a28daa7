/*
 * Resolves a session to its exam slot, room group and task, finds candidates by ID or by seat, and
 * computes a seat's remaining time. The session lookups start from CTE text supplied by exam
 * planning, so the rule tying a session to a slot is not repeated here. Task and admission checks
 * go through GetExamSessionContext. Rows are decoded by position, so a column list and its scan
 * function must change together.
 */
#include "internal/repository/exams/exam_session.h"

#include <algorithm>
#include <exception>

#include "internal/repository/examplanning/exam_seat_sql.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

using examplanning::ExamSessionContextCTE;

// Six columns in the order ScanTask reads them; a NULL admission mode reads as "preplanned" and a
// NULL upload flag as false.
constexpr char kTaskColumns[] =
    "t.id, t.status, t.identity_auth_mode, COALESCE(t.admission_mode, 'preplanned'),"
    " COALESCE(t.require_answer_card_upload, false), t.question_bank_id";

// `f` is the index of the task's first column, so other columns may come before it:
// GetExamSessionContext passes 3, and the question bank is then read from column 8.
ExamTask ScanTask(const pg::Row& r, int f) {
  ExamTask t;
  t.id = r[f].as<int64_t>();
  t.status = r[f + 1].as<std::string>();
  t.identity_auth_mode = r[f + 2].as<std::string>();
  t.admission_mode = r[f + 3].as<std::string>();
  t.require_answer_card_upload = r[f + 4].as<bool>();
  t.question_bank_id = pg::OptInt(r[f + 5]);
  return t;
}

// Needs the aliases c for the candidate and cs for a left-joined slot, whose absence gives slot
// number 0.
constexpr char kCandidateColumns[] =
    "c.id, c.name, c.student_no, COALESCE(cs.slot_no, 0), c.grade, c.class_name, c.gender,"
    " c.photo_object_key, c.question_bank_id";

ExamCandidate ScanCandidate(const pg::Row& r) {
  ExamCandidate c;
  c.id = r[0].as<int64_t>();
  c.name = r[1].as<std::string>();
  c.student_no = r[2].as<std::string>();
  c.exam_slot_no = r[3].as<int>();
  c.grade = r[4].as<std::string>();
  c.class_name = r[5].as<std::string>();
  c.gender = r[6].as<std::string>();
  c.photo_object_key = r[7].as<std::string>();
  c.question_bank_id = pg::OptInt(r[8]);
  return c;
}

}  // namespace

ExamSessionContext GetExamSessionContext(Store& store, int64_t session_id) {
  static const std::string kSql = "WITH " + ExamSessionContextCTE() +
                                  " SELECT sl.id, sl.slot_no, ctx.group_id, " + kTaskColumns +
                                  " FROM ctx JOIN exam_slots sl ON sl.id = ctx.slot_id"
                                  " JOIN exam_tasks t ON t.id = sl.exam_task_id";
  pg::Result rows = store.pool.Query(kSql, session_id);
  if (rows.empty()) throw NotFound();
  ExamSessionContext out;
  out.slot_id = rows[0][0].as<int64_t>();
  out.slot_no = rows[0][1].as<int>();
  out.group_id = rows[0][2].as<int64_t>();
  out.task = ScanTask(rows[0], 3);
  return out;
}

ExamTask GetExamTaskForSession(Store& store, int64_t session_id) {
  return GetExamSessionContext(store, session_id).task;
}

bool IsContinuousExamSession(Store& store, int64_t session_id) {
  try {
    // " Continuous " passes; a NULL mode has already become "preplanned" and gives false.
    return text::ToLower(text::TrimSpace(
               GetExamTaskForSession(store, session_id).admission_mode)) == "continuous";
  } catch (const NotFound&) {
    // Only NotFound is turned into an answer; database errors still reach the caller.
    return false;
  }
}

ExamCandidate GetExamCandidate(Store& store, int64_t id) {
  // The LEFT JOIN keeps a candidate without a slot; an inner join would report that candidate as
  // NotFound.
  static const std::string kSql = std::string("SELECT ") + kCandidateColumns +
                                  " FROM exam_candidates c"
                                  " LEFT JOIN exam_slots cs ON cs.id = c.exam_slot_id"
                                  " WHERE c.id = $1";
  pg::Result rows = store.pool.Query(kSql, id);
  if (rows.empty()) throw NotFound();
  return ScanCandidate(rows[0]);
}

CandidateSummary GetVerifiedCandidateSummary(Store& store, int64_t candidate_id) {
  pg::Result rows = store.pool.Query(
      "SELECT COALESCE(student_no, ''), COALESCE(name, '') FROM exam_candidates WHERE id = $1",
      candidate_id);
  if (rows.empty()) throw NotFound();
  return CandidateSummary{rows[0][0].as<std::string>(), rows[0][1].as<std::string>()};
}

ExamCandidate GetExamCandidateBySessionSeat(Store& store, int64_t session_id,
                                            std::string_view seat_no) {
  static const std::string kSql = "WITH " + examplanning::ExamSeatCandidateCTEs() + " SELECT " +
                                  kCandidateColumns +
                                  " FROM pick JOIN exam_candidates c ON c.id = pick.cid"
                                  " LEFT JOIN exam_slots cs ON cs.id = c.exam_slot_id";
  pg::Result rows = store.pool.Query(kSql, session_id, text::TrimSpace(seat_no));
  if (rows.empty()) throw NotFound();
  return ScanCandidate(rows[0]);
}

int64_t SeatExamRemainingSeconds(int duration_minutes, int extended_minutes,
                                 std::chrono::system_clock::time_point start,
                                 std::chrono::system_clock::time_point now) {
  // An extension alone grants no time: duration 0 with 10 extra minutes still gives 0.
  if (duration_minutes <= 0) return 0;
  const auto end = start + std::chrono::minutes(duration_minutes + extended_minutes);
  // The cast drops fractions, so 59.9 seconds count as 59. With 60 + 10 minutes from 09:00 the end
  // is 10:10: at 10:09:30 the result is 30, and after 10:10 it is 0.
  return std::max<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(end - now).count(), 0);
}

}  // namespace orvella::repository
