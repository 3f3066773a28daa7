// The SQL of "who sits on a seat of an exam session", shared by the reads that answer it (the
// candidate of a seat, the paper of a seat terminal), so the rule has one text.
#pragma once

#include <string>
#include <string_view>

#include "internal/repository/examplanning/exam_session_rule.h"

namespace orvella::repository::examplanning {

// The CTE "ctx" (task_id, group_id, slot_id) for a WITH clause: session $1 by the session rule, at
// most one row.
inline const std::string& ExamSessionContextCTE() {
  static const std::string kCTE = "ctx AS " + ExamScopeSQL("$1");
  return kCTE;
}

// The candidate at a seat as a parenthesised subquery of at most one row (cid): `task`, `group`,
// `slot` and `seat` are SQL expressions of the caller's own text (placeholders or outer columns,
// never input; the seat number trimmed, NULL matching none). Seated check-ins of the slot and
// room group (newest check-in first, rows without a time last, then the highest check-in ID)
// come before the candidates of the task and room group planned for that slot, then those
// without a slot, each by ascending ID. For a lateral join:
// "LEFT JOIN LATERAL " + ExamSeatCandidatePickSQL("sc.task_id", …) + " pk ON true".
inline std::string ExamSeatCandidatePickSQL(const std::string& task, const std::string& group,
                                            const std::string& slot, const std::string& seat) {
  return "(SELECT cid FROM ("
         "   SELECT ci.exam_candidate_id AS cid, 0 AS pref, ci.checked_in_at AS t, -ci.id AS oid"
         "     FROM exam_checkins ci WHERE ci.exam_slot_id = " + slot +
         "     AND ci.exam_group_id = " + group + " AND ci.seat_no = " + seat +
         "     AND ci.status = 'seated'"
         "   UNION ALL"
         "   SELECT c.id, CASE WHEN c.exam_slot_id = " + slot + " THEN 1 ELSE 2 END, NULL, c.id"
         "     FROM exam_candidates c WHERE c.exam_task_id = " + task +
         "     AND c.exam_group_id = " + group + " AND c.seat_no = " + seat +
         "     AND (c.exam_slot_id = " + slot + " OR c.exam_slot_id IS NULL)"
         " ) x ORDER BY pref, t DESC NULLS LAST, oid LIMIT 1)";
}

// The same for the exam context row `ctx` (an alias with the columns task_id, group_id and
// slot_id, as ExamScopeSQL gives them).
inline std::string SeatCandidatePickSQL(const std::string& ctx, const std::string& seat) {
  return ExamSeatCandidatePickSQL(ctx + ".task_id", ctx + ".group_id", ctx + ".slot_id", seat);
}

// Two CTEs for a WITH clause: "ctx" (ExamSessionContextCTE) and "pick" (cid), the candidate at
// seat number $2 (trimmed by the caller) by ExamSeatCandidatePickSQL.
inline const std::string& ExamSeatCandidateCTEs() {
  static const std::string kCTEs =
      ExamSessionContextCTE() + ", pick AS (SELECT p.cid FROM ctx f CROSS JOIN LATERAL " +
      SeatCandidatePickSQL("f", "$2") + " p)";
  return kCTEs;
}

}  // namespace orvella::repository::examplanning
