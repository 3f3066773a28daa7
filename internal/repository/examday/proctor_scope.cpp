#include "internal/repository/examday/proctor_scope.h"

#include <optional>
#include <string>
#include <vector>

#include "internal/repository/examday/exam_confirmation.h"
#include "internal/repository/examplanning/exam_session_rule.h"
#include "internal/repository/examplanning/exam_slot.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The user's proctor group of the task: the group of their proctor dispatch, else of their row
// among the group proctors (the lowest ID each); NULL when neither. `task` and `user` are the
// caller's own SQL texts (placeholders or columns).
std::string ProctorGroupSQL(const std::string& task, const std::string& user) {
  return "COALESCE((SELECT d.exam_group_id FROM exam_task_dispatches d"
         "           WHERE d.exam_task_id = " +
         task + " AND d.user_id = " + user +
         "             AND d.target_role = 'proctor' AND d.exam_group_id IS NOT NULL"
         "           ORDER BY d.id LIMIT 1),"
         "         (SELECT p.exam_group_id FROM exam_group_proctors p"
         "           WHERE p.exam_task_id = " +
         task + " AND p.user_id = " + user + "           ORDER BY p.id LIMIT 1))";
}

// Whether the user is among the proctors of the group: a proctor dispatch of the task to it, or a
// row among its group proctors. `task`, `user` and `group` are the caller's own SQL texts.
std::string ProctorMemberSQL(const std::string& task, const std::string& user,
                             const std::string& group) {
  return "(EXISTS (SELECT 1 FROM exam_task_dispatches d"
         "          WHERE d.exam_task_id = " +
         task + " AND d.user_id = " + user +
         "            AND d.target_role = 'proctor' AND d.exam_group_id = " + group +
         ")"
         " OR EXISTS (SELECT 1 FROM exam_group_proctors p"
         "          WHERE p.exam_task_id = " +
         task + " AND p.user_id = " + user + "            AND p.exam_group_id = " + group + "))";
}

bool GrantedByRole(std::string_view role) { return role == "admin" || role == "exam_staff"; }

constexpr char kVoidedSql[] =
    "SELECT EXISTS (SELECT 1 FROM session_events e"
    "                WHERE e.session_id = s.id AND e.event_type = 'exam_voided_reopen')"
    "    OR strpos(COALESCE(s.title, ''), '[已作废重开]') > 0"
    " FROM sessions s WHERE s.id = $1";

bool Voided(const pg::Result& rows) {
  if (rows.empty()) throw NotFound();
  return pg::Bool(rows[0][0]);
}

}  // namespace

ProctorSessionScope GetProctorSessionScope(Store& store, int64_t user_id, std::string_view role,
                                           int64_t session_id) {
  // The session's task and group by the session rule, with the user's proctor group of that
  // task from the dispatches, else from the group proctors.
  static const std::string kSql =
      "WITH scope AS " + ExamScopeSQL("$1") + " SELECT scope.task_id, scope.group_id, " +
      ProctorMemberSQL("scope.task_id", "$2", "scope.group_id") + " FROM scope";
  pg::Result rows = store.pool.Query(kSql, session_id, user_id);
  if (rows.empty()) throw NotFound();
  ProctorSessionScope out;
  out.task_id = pg::Int(rows[0][0]);
  out.group_id = pg::Int(rows[0][1]);
  out.session_id = session_id;
  if (GrantedByRole(role)) return out;
  if (!pg::Bool(rows[0][2])) throw PermissionDenied();
  return out;
}

bool UserProctorsExamGroup(Store& store, int64_t user_id, int64_t exam_task_id,
                           int64_t exam_group_id) {
  static const std::string kSql = "SELECT " + ProctorMemberSQL("$1", "$2", "$3");
  return pg::Bool(store.pool.QueryRow(kSql, exam_task_id, user_id, exam_group_id)[0]);
}

int64_t ResolveProctorGroupID(Store& store, int64_t user_id, int64_t exam_task_id) {
  static const std::string kSql = "SELECT " + ProctorGroupSQL("$1", "$2");
  pg::Result rows = store.pool.Query(kSql, exam_task_id, user_id);
  const std::optional<int64_t> group = rows.empty() ? std::nullopt : pg::OptInt(rows[0][0]);
  if (!group) throw PermissionDenied();
  return *group;
}

std::vector<int64_t> ListProctorGroupIDs(Store& store, int64_t user_id, int64_t exam_task_id) {
  pg::Result rows = store.pool.Query(
      "SELECT d.exam_group_id FROM exam_task_dispatches d"
      " WHERE d.exam_task_id = $1 AND d.user_id = $2 AND d.target_role = 'proctor'"
      "   AND d.exam_group_id IS NOT NULL"
      " UNION SELECT p.exam_group_id FROM exam_group_proctors p"
      " WHERE p.exam_task_id = $1 AND p.user_id = $2 ORDER BY 1",
      exam_task_id, user_id);
  std::vector<int64_t> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(pg::Int(r[0]));
  return out;
}

bool UserMayProctorGroup(Store& store, int64_t user_id, std::string_view role, int64_t exam_task_id,
                         int64_t group_id) {
  if (GrantedByRole(role)) return true;
  static const std::string kSql = "SELECT " + ProctorMemberSQL("$1", "$2", "$3");
  return pg::Bool(store.pool.Query(kSql, exam_task_id, user_id, group_id)[0][0]);
}

std::optional<int64_t> ResolveSessionForProctorSlot(Store& store, const ExamSlot* slot,
                                                    int64_t group_id) {
  if (slot == nullptr) return std::nullopt;
  if (std::optional<int64_t> mapped = GetExamSlotGroupSessionID(store, slot->id, group_id)) {
    return mapped;
  }
  if (slot->session_id && (!slot->venue_pool || slot->exam_group_id == group_id)) {
    return slot->session_id;
  }
  return std::nullopt;
}

bool IsVoidedExamSession(Store& store, int64_t session_id) {
  return Voided(store.pool.Query(kVoidedSql, session_id));
}

bool IsVoidedExamSession(pg::Tx& tx, int64_t session_id) {
  return Voided(pg::Exec(tx, kVoidedSql, session_id));
}

}  // namespace orvella::repository
