/*
 * Tells whether a session is a practical exam and lists the seats of its room that hold a
 * checked-in candidate. The list first resolves the session's task and slot through
 * GetExamSessionContext, then lets a single query choose one check-in per seat number.
 */
#include "internal/repository/exams/practical_gate.h"

#include "internal/repository/exams/exam_session.h"
#include "pkg/subjects/subjects.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

bool SessionUsesPracticalSeatGate(Store& store, int64_t session_id) {
  pqxx::result rows = store.pool.Query(
      "SELECT session_type, COALESCE(runtime_mode, '') FROM sessions WHERE id = $1", session_id);
  if (rows.empty()) throw NotFound();
  // Both conditions are needed: a session of another type is not gated even when its runtime mode
  // is practical.
  return pg::Text(rows[0][0]) == "exam" &&
         subjects::NormalizeRuntimeMode(pg::Text(rows[0][1])) == "practical";
}

// DISTINCT ON keeps the first row of each seat number, so the inner sort must begin with that
// number and continue with check-in time and ID. The outer sort then restores time order across
// seats. If A checks in at seat 5 at 09:02 and B at 09:05, only A is listed.
std::vector<SeatOccupancy> ListSeatedOccupancyForExamSession(Store& store, int64_t session_id) {
  const ExamSessionContext ctx = GetExamSessionContext(store, session_id);
  // The earliest seated check-in of each seat number that is a seat of the session's room.
  static const std::string kSql =
      "SELECT seat_id, seat_no, candidate_id, name, student_no FROM ("
      "  SELECT DISTINCT ON (btrim(ci.seat_no)) st.id AS seat_id, btrim(ci.seat_no) AS seat_no,"
      "    ci.exam_candidate_id AS candidate_id, c.name, c.student_no,"
      "    ci.checked_in_at AS t, ci.id AS oid"
      "  FROM exam_checkins ci"
      "  JOIN sessions s ON s.id = $1"
      "  JOIN seats st ON st.lab_id = s.lab_id AND st.seat_no = btrim(ci.seat_no)"
      "  JOIN exam_candidates c ON c.id = ci.exam_candidate_id"
      "  WHERE ci.exam_task_id = $2 AND ci.exam_slot_id = $3 AND ci.status = 'seated'"
      "  ORDER BY btrim(ci.seat_no), ci.checked_in_at, ci.id"
      ") x ORDER BY t, oid";
  pqxx::result rows = store.pool.Query(kSql, session_id, ctx.task.id, ctx.slot_id);
  std::vector<SeatOccupancy> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    SeatOccupancy o;
    o.seat_id = pg::Int(r[0]);
    o.seat_no = pg::Text(r[1]);
    o.candidate_id = pg::Int(r[2]);
    o.student_name = pg::Text(r[3]);
    o.student_no = pg::Text(r[4]);
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace orvella::repository
