/*
 * Builds SQL text that decides which submissions belong to a student and which exam slot a session
 * serves. Both functions rely on ExamScopeSQL for the session rule, so ownership and slot lookup
 * agree.
 */
#include "internal/repository/roster/submission_owner.h"

#include "internal/repository/core/exam_scope_sql.h"

namespace orvella::repository {

std::string ExamSlotOfSession(const std::string& session) {
  // As a scalar subquery this is NULL when the scope has no row, and it needs the scope to yield
  // at most one.
  return "(SELECT sc0.slot_id FROM " + ExamScopeSQL(session) + " sc0)";
}

std::string StudentSubmissionsCTE(bool by_identity) {
  std::string sql =
      "WITH my_c AS ("
      " SELECT c.id FROM exam_candidates c WHERE c.student_identity_id = $1),"
      // Slots and seats where one of the student's candidates may have sat.
      " seat_keys AS ("
      " SELECT sl.id AS slot_id, c.seat_no FROM exam_candidates c"
      "  JOIN exam_slots sl ON sl.exam_task_id = c.exam_task_id"
      "   AND (c.exam_slot_id IS NULL OR c.exam_slot_id = sl.id)"
      "  WHERE c.student_identity_id = $1 AND c.seat_no <> ''"
      " UNION"
      " SELECT ck.exam_slot_id, ck.seat_no FROM exam_checkins ck"
      "  JOIN exam_candidates c ON c.id = ck.exam_candidate_id"
      "  WHERE c.student_identity_id = $1 AND ck.status = 'seated'"
      "   AND ck.exam_slot_id IS NOT NULL AND ck.seat_no <> ''),"
      " mine AS (";
  // The trailing UNION joins this branch to the next and drops IDs found by both.
  if (by_identity) sql += " SELECT b.id FROM submissions b WHERE b.student_identity_id = $1 UNION";
  // seat_keys narrows the search; the last subquery then ranks everyone at the seat, not just this
  // student, or a rival claim would go unseen. Check-in of 7 (pri 0) and planned candidate 9 (pri
  // 1): best is 0, so 7 owns it. Check-ins of 7 and 8: two distinct IDs, the CASE gives NULL, and
  // NULL IN (...) keeps no row.
  sql +=
      " SELECT b.id FROM submissions b WHERE b.exam_candidate_id IN (SELECT id FROM my_c)"
      " UNION"
      " SELECT b.id FROM seat_keys k"
      // The sessions of the slot: its own, and one per room group of a venue pool.
      "  JOIN (SELECT sl.id AS slot_id, sl.session_id FROM exam_slots sl"
      "         WHERE sl.session_id IS NOT NULL"
      "        UNION SELECT m.exam_slot_id, m.session_id FROM exam_slot_group_sessions m"
      "       ) ss ON ss.slot_id = k.slot_id"
      "  JOIN sessions s ON s.id = ss.session_id AND s.session_type = 'exam'"
      "  JOIN submissions b ON b.session_id = s.id AND b.exam_candidate_id IS NULL"
      "   AND b.seat_no = k.seat_no"
      // The slot and room group the session serves by the session rule.
      "  JOIN LATERAL " +
      ExamScopeSQL("b.session_id") +
      " sc ON sc.slot_id = k.slot_id"
      "  WHERE (SELECT CASE WHEN COUNT(DISTINCT y.cid) = 1 THEN MIN(y.cid) END"
      "   FROM (SELECT x.cid, x.pri, MIN(x.pri) OVER () AS best FROM ("
      "    SELECT ck.exam_candidate_id AS cid, 0 AS pri FROM exam_checkins ck"
      "     WHERE ck.exam_slot_id = sc.slot_id AND ck.seat_no = b.seat_no"
      "      AND ck.status = 'seated'"
      "      AND (ck.exam_group_id IS NULL OR ck.exam_group_id = sc.group_id)"
      "    UNION ALL"
      "    SELECT c.id, CASE WHEN c.exam_slot_id = sc.slot_id THEN 1 ELSE 2 END"
      "     FROM exam_candidates c"
      "     WHERE c.exam_task_id = sc.task_id AND c.exam_group_id = sc.group_id"
      "      AND c.seat_no = b.seat_no"
      "      AND (c.exam_slot_id IS NULL OR c.exam_slot_id = sc.slot_id)"
      "   ) x) y WHERE y.pri = y.best) IN (SELECT id FROM my_c))";
  return sql;
}

}  // namespace orvella::repository
