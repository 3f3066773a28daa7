#include "internal/repository/examday/proctor_scope.h"

#include <optional>
#include <string>

#include "internal/repository/examplanning/exam_session_rule.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The user's proctor group of the task: the group of their proctor dispatch, else of their row
// among the group proctors (the lowest ID each); NULL when neither. `task` and `user` are the
// caller's own SQL texts (placeholders or columns).
std::string ProctorGroupSQL(const std::string& task, const std::string& user) {
  return "COALESCE((SELECT d.exam_group_id FROM exam_task_dispatches d"
         "           WHERE d.exam_task_id = " + task + " AND d.user_id = " + user +
         "             AND d.target_role = 'proctor' AND d.exam_group_id IS NOT NULL"
         "           ORDER BY d.id LIMIT 1),"
         "         (SELECT p.exam_group_id FROM exam_group_proctors p"
         "           WHERE p.exam_task_id = " + task + " AND p.user_id = " + user +
         "           ORDER BY p.id LIMIT 1))";
}

// Whether the user proctors the room group: a proctor dispatch of the task for the group or a
// row among the group's proctors. `task`, `group` and `user` as in ProctorGroupSQL.
std::string ProctorsGroupSQL(const std::string& task, const std::string& group,
                             const std::string& user) {
  return "(EXISTS (SELECT 1 FROM exam_task_dispatches d"
         "          WHERE d.exam_task_id = " + task + " AND d.user_id = " + user +
         "            AND d.target_role = 'proctor' AND d.exam_group_id = " + group + ")"
         " OR EXISTS (SELECT 1 FROM exam_group_proctors p"
         "          WHERE p.exam_task_id = " + task + " AND p.user_id = " + user +
         "            AND p.exam_group_id = " + group + "))";
}

}  // namespace

ProctorSessionScope GetProctorSessionScope(Store& store, int64_t user_id, std::string_view role,
                                           int64_t session_id) {
  // The session's task and group by the session rule, and whether the user proctors that group.
  static const std::string kSql = "WITH scope AS " + ExamScopeSQL("$1") +
                                  " SELECT scope.task_id, scope.group_id, " +
                                  ProctorsGroupSQL("scope.task_id", "scope.group_id", "$2") +
                                  " FROM scope";
  pg::Result rows = store.pool.Query(kSql, session_id, user_id);
  if (rows.empty()) throw NotFound();
  ProctorSessionScope out;
  out.task_id = pg::Int(rows[0][0]);
  out.group_id = pg::Int(rows[0][1]);
  out.session_id = session_id;
  if (role == "admin" || role == "exam_staff") return out;
  if (!pg::Bool(rows[0][2])) throw PermissionDenied();
  return out;
}

bool UserProctorsExamGroup(Store& store, int64_t user_id, int64_t exam_task_id,
                           int64_t exam_group_id) {
  static const std::string kSql = "SELECT " + ProctorsGroupSQL("$1", "$2", "$3");
  return pg::Bool(store.pool.QueryRow(kSql, exam_task_id, exam_group_id, user_id)[0]);
}

int64_t ResolveProctorGroupID(Store& store, int64_t user_id, int64_t exam_task_id) {
  static const std::string kSql = "SELECT " + ProctorGroupSQL("$1", "$2");
  pg::Result rows = store.pool.Query(kSql, exam_task_id, user_id);
  const std::optional<int64_t> group = rows.empty() ? std::nullopt : pg::OptInt(rows[0][0]);
  if (!group) throw PermissionDenied();
  return *group;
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
