// The SQL texts of the exam session rule and of "who sits on a seat of an exam session". Pure text
// builders over the exam tables, here so that every store folder that reads exam work (the
// student portal as well as exam planning, grading and results) uses the one text.
#pragma once

#include <string>
#include <string_view>

namespace orvella::repository {

// The rule as a parenthesised subquery of at most one row (task_id, group_id, slot_id) for the
// session that `session` names (a placeholder such as "$1", or a column of the outer query such
// as "s.id"; always the caller's own SQL text, never input): the mapping row naming the session
// (the lowest ID; a session has at most one), joined with its slot, else the slot whose
// session_id is the session (the lowest ID). For a WITH clause ("WITH scope AS " +
// ExamScopeSQL("$1")) or a lateral join ("LEFT JOIN LATERAL " + ExamScopeSQL("s.id") +
// " sc ON true").
std::string ExamScopeSQL(std::string_view session);

// The candidate at a seat as a parenthesised subquery of at most one row (cid): `task`, `group`,
// `slot` and `seat` are SQL expressions of the caller's own text (placeholders or outer columns,
// never input; the seat number trimmed, NULL matching none). Seated check-ins of the slot and
// room group (newest check-in first, rows without a time last, then the highest check-in ID)
// come before the candidates of the task and room group planned for that slot, then those
// without a slot, each by ascending ID. For a lateral join:
// "LEFT JOIN LATERAL " + ExamSeatCandidatePickSQL("sc.task_id", …) + " pk ON true".
std::string ExamSeatCandidatePickSQL(const std::string& task, const std::string& group,
                                     const std::string& slot, const std::string& seat);

// The same for the exam context row `ctx` (an alias with the columns task_id, group_id and
// slot_id, as ExamScopeSQL gives them).
std::string SeatCandidatePickSQL(const std::string& ctx, const std::string& seat);

// The same pick for many seats at once, as a parenthesised subquery of one row (row_id, cid) per
// row of `rows` that has a candidate: `rows` names a relation of the caller's own SQL text (a CTE)
// with the columns row_id (unique), task_id, group_id, slot_id and seat (trimmed). The order is
// ExamSeatCandidatePickSQL's; joined by hash rather than looked up once per row, for reads of
// whole sessions. For a join:
// "LEFT JOIN " + SeatCandidatePicksSQL("sheet") + " pk ON pk.row_id = …".
std::string SeatCandidatePicksSQL(const std::string& rows);

}  // namespace orvella::repository
