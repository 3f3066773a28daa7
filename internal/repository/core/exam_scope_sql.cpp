/*
 * Builds subqueries that resolve an exam session to its task, group and slot, and a seat there to
 * one candidate. Each builder unions its sources, ranks the branches by a pref number and keeps
 * the first row in that order. The arguments are spliced in as SQL text, so values have to arrive
 * as placeholders or columns.
 */
#include "internal/repository/core/exam_scope_sql.h"

namespace orvella::repository {

std::string ExamScopeSQL(std::string_view session) {
  const std::string s(session);
  // The join to the slot is an inner one, so a mapping row without its slot drops out and the
  // second branch can still answer.
  return "(SELECT task_id, group_id, slot_id FROM ("
         " SELECT sl.exam_task_id AS task_id, m.exam_group_id AS group_id,"
         "        m.exam_slot_id AS slot_id, 0 AS pref, m.id AS oid"
         "   FROM exam_slot_group_sessions m JOIN exam_slots sl ON sl.id = m.exam_slot_id"
         "  WHERE m.session_id = " +
         s +
         " UNION ALL"
         " SELECT sl.exam_task_id, sl.exam_group_id, sl.id, 1, sl.id"
         "   FROM exam_slots sl WHERE sl.session_id = " +
         s + ") by_rule ORDER BY pref, oid LIMIT 1)";
}

std::string ExamSeatCandidatePickSQL(const std::string& task, const std::string& group,
                                     const std::string& slot, const std::string& seat) {
  // oid is the check-in ID negated, so ascending order puts the highest first: with equal times,
  // check-ins 7 and 9 sort as -9, -7 and 9 wins.
  return "(SELECT cid FROM ("
         "   SELECT ci.exam_candidate_id AS cid, 0 AS pref, ci.checked_in_at AS t, -ci.id AS oid"
         "     FROM exam_checkins ci WHERE ci.exam_slot_id = " +
         slot + "     AND ci.exam_group_id = " + group + " AND ci.seat_no = " + seat +
         "     AND ci.status = 'seated'"
         "   UNION ALL"
         "   SELECT c.id, CASE WHEN c.exam_slot_id = " +
         slot +
         " THEN 1 ELSE 2 END, NULL, c.id"
         "     FROM exam_candidates c WHERE c.exam_task_id = " +
         task + "     AND c.exam_group_id = " + group + " AND c.seat_no = " + seat +
         "     AND (c.exam_slot_id = " + slot +
         " OR c.exam_slot_id IS NULL)"
         " ) x ORDER BY pref, t DESC NULLS LAST, oid LIMIT 1)";
}

std::string SeatCandidatePickSQL(const std::string& ctx, const std::string& seat) {
  return ExamSeatCandidatePickSQL(ctx + ".task_id", ctx + ".group_id", ctx + ".slot_id", seat);
}

std::string SeatCandidatePicksSQL(const std::string& rows) {
  // DISTINCT ON keeps the first row per row_id, so ORDER BY must start with row_id. The ranking
  // after it repeats ExamSeatCandidatePickSQL's; change both together, or the two reads can name
  // different candidates for one seat.
  return "(SELECT DISTINCT ON (x.row_id) x.row_id, x.cid FROM ("
         "   SELECT r.row_id, ci.exam_candidate_id AS cid, 0 AS pref, ci.checked_in_at AS t,"
         "          -ci.id AS oid"
         "     FROM " +
         rows +
         " r JOIN exam_checkins ci ON ci.exam_slot_id = r.slot_id"
         "     AND ci.exam_group_id = r.group_id AND ci.seat_no = r.seat AND ci.status = 'seated'"
         "   UNION ALL"
         "   SELECT r.row_id, c.id, CASE WHEN c.exam_slot_id = r.slot_id THEN 1 ELSE 2 END, NULL,"
         "          c.id"
         "     FROM " +
         rows +
         " r JOIN exam_candidates c ON c.exam_task_id = r.task_id"
         "     AND c.exam_group_id = r.group_id AND c.seat_no = r.seat"
         "     AND (c.exam_slot_id = r.slot_id OR c.exam_slot_id IS NULL)"
         " ) x ORDER BY x.row_id, x.pref, x.t DESC NULLS LAST, x.oid)";
}

}  // namespace orvella::repository
