#include "internal/repository/examday/proctor_scope.h"

#include <optional>
#include <string>

#include "internal/repository/examplanning/exam_session_rule.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

ProctorSessionScope GetProctorSessionScope(Store& store, int64_t user_id, std::string_view role,
                                           int64_t session_id) {
  // The session's task and group by the session rule, with the user's proctor group of that
  // task from the dispatches, else from the group proctors.
  static const std::string kSql =
      "WITH scope AS " + ExamScopeSQL("$1") +
      " SELECT scope.task_id, scope.group_id,"
      "  COALESCE((SELECT d.exam_group_id FROM exam_task_dispatches d"
      "             WHERE d.exam_task_id = scope.task_id AND d.user_id = $2"
      "               AND d.target_role = 'proctor' AND d.exam_group_id IS NOT NULL"
      "             ORDER BY d.id LIMIT 1),"
      "           (SELECT p.exam_group_id FROM exam_group_proctors p"
      "             WHERE p.exam_task_id = scope.task_id AND p.user_id = $2"
      "             ORDER BY p.id LIMIT 1))"
      " FROM scope";
  pg::Result rows = store.pool.Query(kSql, session_id, user_id);
  if (rows.empty()) throw NotFound();
  ProctorSessionScope out;
  out.task_id = pg::Int(rows[0][0]);
  out.group_id = pg::Int(rows[0][1]);
  out.session_id = session_id;
  if (role == "admin" || role == "exam_staff") return out;
  const std::optional<int64_t> mine = pg::OptInt(rows[0][2]);
  if (!mine || *mine != out.group_id) throw PermissionDenied();
  return out;
}

bool IsVoidedExamSession(Store& store, int64_t session_id) {
  pg::Result rows = store.pool.Query(
      "SELECT EXISTS (SELECT 1 FROM session_events e"
      "                WHERE e.session_id = s.id AND e.event_type = 'exam_voided_reopen')"
      "    OR strpos(COALESCE(s.title, ''), '[已作废重开]') > 0"
      " FROM sessions s WHERE s.id = $1",
      session_id);
  if (rows.empty()) throw NotFound();
  return pg::Bool(rows[0][0]);
}

}  // namespace orvella::repository
