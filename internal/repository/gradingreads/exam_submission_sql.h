// The SQL that places an exam submission, shared by the grading reads so the rule has one text:
// its session (se), its exam scope by the session rule (sc: task_id, group_id, slot_id), its
// slot (sl) and the one candidate sitting at its seat in that slot (c, by the seat-candidate
// rule). Submissions of sessions that serve no exam slot drop out.
#pragma once

#include <string>

#include "internal/repository/examplanning/exam_seat_sql.h"
#include "internal/repository/examplanning/exam_session_rule.h"

namespace orvella::repository {

// " FROM submissions sub JOIN …" up to the candidate; further joins and WHERE follow.
inline const std::string& ExamSubmissionFromSQL() {
  static const std::string kFrom =
      " FROM submissions sub"
      " JOIN sessions se ON se.id = sub.session_id"
      " JOIN LATERAL " +
      ExamScopeSQL("sub.session_id") +
      " sc ON true"
      " LEFT JOIN exam_slots sl ON sl.id = sc.slot_id"
      " LEFT JOIN LATERAL " +
      examplanning::ExamSeatCandidatePickSQL("sc.task_id", "sc.group_id", "sc.slot_id",
                                             "btrim(sub.seat_no)") +
      " pk ON true"
      " LEFT JOIN exam_candidates c ON c.id = pk.cid";
  return kFrom;
}

}  // namespace orvella::repository
