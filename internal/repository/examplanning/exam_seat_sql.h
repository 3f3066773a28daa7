// The SQL of "who sits on a seat of an exam session", shared by the reads that answer it (the
// candidate of a seat, the paper of a seat terminal), so the rule has one text.
#pragma once

#include <string>

#include "internal/repository/examplanning/exam_session_rule.h"

namespace orvella::repository::examplanning {

// The CTE "ctx" (task_id, group_id, slot_id) for a WITH clause: session $1 by the session rule, at
// most one row.
inline const std::string& ExamSessionContextCTE() {
  static const std::string kCTE = "ctx AS " + ExamScopeSQL("$1");
  return kCTE;
}

// Two CTEs for a WITH clause: "ctx" (ExamSessionContextCTE) and "pick" (cid), the candidate at seat number $2 (trimmed by the caller; NULL matches none).
// Seated check-ins of the session's slot and room group (newest check-in first, rows without a
// time last, then the highest check-in ID) come before the candidates of the task and room group
// planned for that slot, then those without a slot, each by ascending ID.
inline const std::string& ExamSeatCandidateCTEs() {
  static const std::string kCTEs =
      ExamSessionContextCTE() +
      ", pick AS (SELECT cid FROM ("
      "   SELECT ci.exam_candidate_id AS cid, 0 AS pref, ci.checked_in_at AS t, -ci.id AS oid"
      "     FROM exam_checkins ci, ctx f WHERE ci.exam_slot_id = f.slot_id"
      "     AND ci.exam_group_id = f.group_id AND ci.seat_no = $2 AND ci.status = 'seated'"
      "   UNION ALL"
      "   SELECT c.id, CASE WHEN c.exam_slot_id = f.slot_id THEN 1 ELSE 2 END, NULL, c.id"
      "     FROM exam_candidates c, ctx f WHERE c.exam_task_id = f.task_id"
      "     AND c.exam_group_id = f.group_id AND c.seat_no = $2"
      "     AND (c.exam_slot_id = f.slot_id OR c.exam_slot_id IS NULL)"
      " ) x ORDER BY pref, t DESC NULLS LAST, oid LIMIT 1)";
  return kCTEs;
}

}  // namespace orvella::repository::examplanning
