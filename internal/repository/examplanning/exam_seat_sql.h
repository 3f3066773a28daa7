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

// The seat pick builders (internal/repository/core/exam_scope_sql.h) under their usual names here.
using repository::ExamSeatCandidatePickSQL;
using repository::SeatCandidatePickSQL;

// Two CTEs for a WITH clause: "ctx" (ExamSessionContextCTE) and "pick" (cid), the candidate at
// seat number $2 (trimmed by the caller) by ExamSeatCandidatePickSQL.
inline const std::string& ExamSeatCandidateCTEs() {
  static const std::string kCTEs = ExamSessionContextCTE() +
                                   ", pick AS (SELECT p.cid FROM ctx f CROSS JOIN LATERAL " +
                                   SeatCandidatePickSQL("f", "$2") + " p)";
  return kCTEs;
}

}  // namespace orvella::repository::examplanning
