/*
 * Builds the seat-to-name map by first reading the session's type and then running the query for
 * that type. Both queries return seat number and name in the same two columns, so one loop fills
 * the map. That loop overwrites earlier entries, which makes each query's ORDER BY the rule for
 * which of two people on a seat is kept.
 */
#include "internal/repository/examplanning/session_roster.h"

#include "internal/repository/examplanning/exam_session_rule.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

std::map<std::string, std::string> StudentNamesBySessionID(Store& store, int64_t session_id) {
  std::map<std::string, std::string> out;
  pg::Result type = store.pool.Query("SELECT session_type FROM sessions WHERE id = $1", session_id);
  if (type.empty()) return out;
  const std::string kind = pg::Text(type[0][0]);
  pg::Result rows;
  if (kind == "lesson") {
    rows = store.pool.Query(
        "SELECT st.seat_no, COALESCE(NULLIF(btrim(COALESCE(a.student_name, '')), ''),"
        "                            btrim(COALESCE(a.student_no, '')))"
        "  FROM session_exam_answers a JOIN seats st ON st.id = a.seat_id"
        " WHERE a.session_id = $1 ORDER BY a.id DESC",  // the earliest sheet of a seat wins
        session_id);
  } else if (kind == "exam") {
    // The text is built once and shared by later calls; only the session ID bound to $1 changes.
    static const std::string kSql =
        "WITH scope AS " + ExamScopeSQL("$1") +
        " SELECT c.seat_no, c.name FROM scope JOIN exam_candidates c"
        "   ON c.exam_task_id = scope.task_id AND c.exam_group_id = scope.group_id"
        "  AND c.exam_slot_id = scope.slot_id"
        " ORDER BY c.seat_no, c.student_no, c.id";
    rows = store.pool.Query(kSql, session_id);
  } else {
    return out;
  }
  for (const auto& r : rows) {
    std::string seat_no = pg::Text(r[0]);
    std::string name = pg::Text(r[1]);
    // Skipping comes before the assignment, so a blank row cannot erase a name. With lesson sheets
    // 12 and 9 on seat 07, 12 is stored first and 9 replaces it, but if 9 has no name, 12 stays.
    if (seat_no.empty() || name.empty()) continue;
    out[std::move(seat_no)] = std::move(name);  // a later row on the same seat number wins
  }
  return out;
}

}  // namespace orvella::repository
