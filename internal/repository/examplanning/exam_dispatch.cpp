/*
 * Replaces the stored dispatch of a task with a snapshot of its current staff posts, and lists the
 * active tasks. The posts are gathered into parallel arrays first, then one transaction stamps the
 * task, deletes the old rows and inserts the new ones. The returned summary is read after that
 * transaction ends.
 */
#include "internal/repository/examplanning/exam_dispatch.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/examplanning/exam_staff.h"
#include "internal/repository/examplanning/internal.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

ExamTaskDispatchSummary RecordExamTaskDispatch(Store& store, int64_t exam_task_id,
                                               int64_t acting_user_id) {
  // The posts are read before the transaction: one dispatched row per post, draw staff first.
  std::vector<std::string> roles, users, groups, names;
  // The four arrays are parallel: index i in each describes the same post, so they must grow
  // together.
  const auto add = [&](const char* role, int64_t user, int64_t group, const std::string& name) {
    roles.emplace_back(role);
    users.push_back(std::to_string(user));
    groups.push_back(std::to_string(group));
    names.push_back(name);
  };
  for (const ExamGroupDrawStaff& d : ListExamDrawStaff(store, exam_task_id)) {
    add("draw_staff", d.user_id, d.exam_group_id, d.group_name);
  }
  for (const ExamGroupProctor& p : ListExamProctors(store, exam_task_id)) {
    add("proctor", p.user_id, p.exam_group_id, p.group_name);
  }
  // Taken once and passed as $2 to both statements, so the task's dispatched_at and that of its
  // rows agree.
  const std::optional<int64_t> now = examplanning::MicrosOf(std::chrono::system_clock::now());
  const std::string at = examplanning::TimeParam(2);
  store.pool.WithTx([&](pg::Work& tx) {
    pg::Exec(tx,
             "UPDATE exam_tasks SET dispatched_at = " + at +
                 ", dispatched_by = $3, updated_at = now() WHERE id = $1",
             exam_task_id, now, acting_user_id);
    // Must come before the insert, which would otherwise lose its new rows to this delete. With no
    // posts the insert adds nothing and the task is left with an empty dispatch.
    pg::Exec(tx, "DELETE FROM exam_task_dispatches WHERE exam_task_id = $1", exam_task_id);
    // unnest turns the arrays back into rows, and the ordinality column restores the order in
    // which the posts were added.
    pg::Exec(tx,
             "INSERT INTO exam_task_dispatches (exam_task_id, target_role, user_id, exam_group_id,"
             " group_name, dispatched_at, dispatched_by)"
             " SELECT $1, x.r, x.u, x.g, x.n, " +
                 at +
                 ", $3"
                 " FROM unnest($4::text[], $5::bigint[], $6::bigint[], $7::text[])"
                 " WITH ORDINALITY AS x(r, u, g, n, o) ORDER BY x.o",
             exam_task_id, now, acting_user_id, pg::ArrayLiteral(roles), pg::ArrayLiteral(users),
             pg::ArrayLiteral(groups), pg::ArrayLiteral(names));
  });
  return GetExamTaskDispatchSummary(store, exam_task_id);
}

std::vector<int64_t> ListActiveExamTaskIDs(Store& store) {
  pg::Result rows =
      store.pool.Query("SELECT id FROM exam_tasks WHERE status = 'active' ORDER BY id");
  std::vector<int64_t> ids;
  ids.reserve(rows.size());
  for (const auto& r : rows) ids.push_back(r[0].as<int64_t>());
  return ids;
}

}  // namespace orvella::repository
