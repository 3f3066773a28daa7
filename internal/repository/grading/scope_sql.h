// The joins that place a submission in its exam: the session rule's context "f" (task_id,
// group_id, slot_id), the slot "sl" and the candidate "c" of the session's own slot at the
// submission's seat (NULL columns when there is none), at most one row per submission.
#pragma once

#include <string>

#include "internal/repository/examplanning/exam_seat_sql.h"
#include "internal/repository/examplanning/exam_session_rule.h"

namespace orvella::repository::grading {

// For the submissions alias `b` (the caller's own SQL text). Rows of submissions that serve no
// exam slot are dropped.
inline std::string SubmissionExamJoins(const std::string& b) {
  return " JOIN LATERAL " + ExamScopeSQL(b + ".session_id") +
         " f ON true LEFT JOIN exam_slots sl ON sl.id = f.slot_id LEFT JOIN LATERAL " +
         examplanning::SeatCandidatePickSQL("f", b + ".seat_no") +
         " pk ON true LEFT JOIN exam_candidates c ON c.id = pk.cid";
}

// The condition "in task $t and, for a group above 0, in group $g" over those joins.
inline std::string InTaskGroup(const std::string& t, const std::string& g) {
  return " f.task_id = " + t + " AND (" + g + " <= 0 OR f.group_id = " + g + ")";
}

}  // namespace orvella::repository::grading
