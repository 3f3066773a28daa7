/*
 * Answers who is dispatched to which exam task, from the user's side and from the task's side. The
 * two user reads share one role filter passed as a query parameter, so they agree on which
 * dispatches a role sees. The task summary sends two queries, one for the task's own dispatch mark
 * and one for its posts, and sorts the posts into two lists by target role.
 */
#include "internal/repository/examplanning/exam_api_reads.h"

#include "internal/repository/core/errors.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The role rule of a user's dispatches: draw staff and proctors see their own role's only.
std::string DispatchRoleFilter(const std::string& role) {
  // The empty string is the "no filter" value: both queries test `$2 = ''` first, so any other
  // role sees dispatches of every target role.
  return role == "draw_staff" || role == "proctor" ? role : std::string();
}

}  // namespace

std::vector<int64_t> ListExamTasksForUserAssignment(Store& store, int64_t user_id,
                                                    const std::string& role) {
  // DISTINCT matters because a user can hold several dispatches of one task: posts in two groups
  // of task 7 give 7 once. The highest task ID comes first.
  pg::Result rows = store.pool.Query(
      "SELECT DISTINCT exam_task_id FROM exam_task_dispatches"
      " WHERE user_id = $1 AND ($2 = '' OR target_role = $2) ORDER BY exam_task_id DESC",
      user_id, DispatchRoleFilter(role));
  std::vector<int64_t> ids;
  ids.reserve(rows.size());
  for (const auto& r : rows) ids.push_back(r[0].as<int64_t>());
  return ids;
}

std::vector<ExamTaskAssignment> ListMyExamAssignments(Store& store, int64_t user_id,
                                                      const std::string& role) {
  // Here each dispatch is a row of its own, so a task with two posts for the user appears twice.
  // NULLS LAST is needed because PostgreSQL puts nulls first in a descending order, which would
  // list undated dispatches ahead of the newest.
  pg::Result rows = store.pool.Query(
      "SELECT d.exam_task_id, t.name, t.status, d.target_role, d.group_name, d.exam_group_id, " +
          pg::Micros("d.dispatched_at") +
          " FROM exam_task_dispatches d JOIN exam_tasks t ON t.id = d.exam_task_id"
          " WHERE d.user_id = $1 AND ($2 = '' OR d.target_role = $2)"
          " ORDER BY d.dispatched_at DESC NULLS LAST, d.exam_task_id DESC, d.id",
      user_id, DispatchRoleFilter(role));
  std::vector<ExamTaskAssignment> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    ExamTaskAssignment a;
    a.exam_task_id = r[0].as<int64_t>();
    a.task_name = r[1].as<std::string>();
    a.task_status = r[2].as<std::string>();
    a.target_role = r[3].as<std::string>();
    a.group_name = r[4].as<std::string>();
    a.exam_group_id = pg::OptInt(r[5]);
    a.dispatched_at = pg::OptTime(r[6]);
    out.push_back(std::move(a));
  }
  return out;
}

ExamTaskDispatchSummary GetExamTaskDispatchSummary(Store& store, int64_t exam_task_id) {
  // Both queries are sent before either result is awaited, so the second does not wait for the
  // first to be read.
  pg::Pending task = store.pool.Send("SELECT " + pg::Micros("dispatched_at") +
                                         ", dispatched_by FROM exam_tasks WHERE id = $1",
                                     exam_task_id);
  pg::Pending dispatches = store.pool.Send(
      "SELECT d.id, d.exam_task_id, d.target_role, d.user_id, COALESCE(u.username, ''),"
      " COALESCE(u.display_name, ''), d.exam_group_id, d.group_name, " +
          pg::Micros("d.dispatched_at") +
          " FROM exam_task_dispatches d JOIN users u ON u.id = d.user_id"
          " WHERE d.exam_task_id = $1 ORDER BY d.target_role, d.group_name, d.id",
      exam_task_id);
  pg::Result head = task.Get();
  pg::Result rows = dispatches.Get();
  // Only the task query can tell a missing task from one without dispatches, since the second
  // query is empty in both cases. An existing task that was never dispatched returns a summary
  // with empty lists.
  if (head.empty()) throw NotFound();
  ExamTaskDispatchSummary s;
  s.dispatched_at = pg::OptTime(head[0][0]);
  s.dispatched_by = pg::OptInt(head[0][1]);
  for (const auto& r : rows) {
    ExamTaskDispatch d;
    d.id = r[0].as<int64_t>();
    d.exam_task_id = r[1].as<int64_t>();
    d.target_role = r[2].as<std::string>();
    d.user_id = r[3].as<int64_t>();
    d.username = r[4].as<std::string>();
    d.display_name = r[5].as<std::string>();
    d.exam_group_id = pg::OptInt(r[6]);
    d.group_name = r[7].as<std::string>();
    d.dispatched_at = pg::Time(r[8]);
    // Each list keeps the order of the query, by group name and then ID. A row with any other
    // target role goes into neither list.
    if (d.target_role == "draw_staff") {
      s.draw_staff.push_back(std::move(d));
    } else if (d.target_role == "proctor") {
      s.proctors.push_back(std::move(d));
    }
  }
  return s;
}

}  // namespace orvella::repository
