#include "internal/repository/roster/submission_owner.h"

namespace orvella::repository {

std::string FirstSlotOf(const std::string& session) {
  return "(SELECT sl0.id FROM exam_slots sl0 WHERE sl0.session_id = " + session +
         " ORDER BY sl0.id LIMIT 1)";
}

std::string StudentSubmissionsCTE(bool by_identity) {
  std::string sql =
      "WITH my_c AS ("
      " SELECT c.id FROM exam_candidates c WHERE c.student_identity_id = $1),"
      // Slots and seats where one of the student's candidates may have sat.
      " seat_keys AS ("
      " SELECT sl.id AS slot_id, c.seat_no FROM exam_candidates c"
      "  JOIN exam_slots sl ON sl.exam_task_id = c.exam_task_id"
      "   AND sl.exam_group_id = c.exam_group_id"
      "   AND (c.exam_slot_id IS NULL OR c.exam_slot_id = sl.id)"
      "  WHERE c.student_identity_id = $1 AND c.seat_no <> ''"
      " UNION"
      " SELECT ck.exam_slot_id, ck.seat_no FROM exam_checkins ck"
      "  JOIN exam_candidates c ON c.id = ck.exam_candidate_id"
      "  WHERE c.student_identity_id = $1 AND ck.status = 'seated'"
      "   AND ck.exam_slot_id IS NOT NULL AND ck.seat_no <> ''),"
      " mine AS (";
  if (by_identity) sql += " SELECT b.id FROM submissions b WHERE b.student_identity_id = $1 UNION";
  sql +=
      " SELECT b.id FROM submissions b WHERE b.exam_candidate_id IN (SELECT id FROM my_c)"
      " UNION"
      " SELECT b.id FROM seat_keys k"
      "  JOIN exam_slots sl ON sl.id = k.slot_id"
      "  JOIN sessions s ON s.id = sl.session_id AND s.session_type = 'exam'"
      "  JOIN submissions b ON b.session_id = sl.session_id AND b.exam_candidate_id IS NULL"
      "   AND b.seat_no = k.seat_no"
      "  WHERE sl.id = " +
      FirstSlotOf("b.session_id") +
      "  AND (SELECT CASE WHEN COUNT(DISTINCT y.cid) = 1 THEN MIN(y.cid) END"
      "   FROM (SELECT x.cid, x.pri, MIN(x.pri) OVER () AS best FROM ("
      "    SELECT ck.exam_candidate_id AS cid, 0 AS pri FROM exam_checkins ck"
      "     WHERE ck.exam_slot_id = sl.id AND ck.seat_no = b.seat_no AND ck.status = 'seated'"
      "      AND (ck.exam_group_id IS NULL OR ck.exam_group_id = sl.exam_group_id)"
      "    UNION ALL"
      "    SELECT c.id, CASE WHEN c.exam_slot_id = sl.id THEN 1 ELSE 2 END FROM exam_candidates c"
      "     WHERE c.exam_task_id = sl.exam_task_id AND c.exam_group_id = sl.exam_group_id"
      "      AND c.seat_no = b.seat_no AND (c.exam_slot_id IS NULL OR c.exam_slot_id = sl.id)"
      "   ) x) y WHERE y.pri = y.best) IN (SELECT id FROM my_c))";
  return sql;
}

}  // namespace orvella::repository
