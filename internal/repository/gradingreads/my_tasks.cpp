/*
 * Builds the SELECT behind each of the three lists, pages it, and maps the result by column
 * position into row structs. The count and the page are both sent before either is read, and they
 * share their conditions, so the total describes the list that is being paged. Details kept
 * outside the main query are added afterwards for the page's rows alone: pending counts for
 * grading posts, voided sessions for proctor slots. The grading and slot lists page by row and
 * report through one helper, while the proctor task list pages by task and works out its reported
 * page itself.
 */
#include "internal/repository/gradingreads/my_tasks.h"

#include <map>
#include <utility>

#include "internal/repository/core/query_builder.h"
#include "internal/repository/examplanning/exam_slot.h"
#include "internal/repository/examplanning/exam_staff.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

// The task statuses in which proctors see their work, and their order.
constexpr char kProctorTaskStatuses[] = "t.status IN ('scheduled', 'active', 'finished')";
// Both fragments refer to the exam task table as `t`, so a query that splices them in must use
// that alias. Together with the status filter above, the ELSE rank can only mean 'finished'.
constexpr char kTaskStatusOrder[] =
    "CASE t.status WHEN 'active' THEN 0 WHEN 'scheduled' THEN 1 ELSE 2 END";

template <typename T>
PageOf<T> Reported(std::vector<T> items, int64_t total, PageReq req) {
  // The size is read here because the next line moves the vector away. It suits lists in which one
  // item is one paged row.
  const PageReq shown = ReportedPage(req, items.size());
  return PageOf<T>{std::move(items), total, shown.page, shown.page_size};
}

// Fills each row's pending counts of its task: the user's "pending" assignments per task and
// role, one statement.
void FillMyGradingPendingCounts(Store& store, int64_t user_id,
                                std::vector<MyGradingTaskRow>& rows) {
  // An empty page has no task to count for, so the statement is skipped.
  if (rows.empty()) return;
  std::vector<std::string> tasks;
  for (const MyGradingTaskRow& r : rows) tasks.push_back(std::to_string(r.exam_task_id));
  // The row struct serves only as a holder of three counters here; its other fields keep their
  // defaults.
  std::map<int64_t, MyGradingTaskRow> counts;
  for (const pg::Row& r : store.pool.Query(
           "SELECT exam_task_id, role, count(*) FROM grading_assignments"
           " WHERE user_id = $1 AND status = 'pending' AND exam_task_id = ANY($2::bigint[])"
           "   AND role IN ('grader', 'arbitrator', 'chief')"
           " GROUP BY exam_task_id, role",
           user_id, pg::ArrayLiteral(tasks))) {
    // A task comes back once per role, and operator[] creates its zeroed entry on the first of
    // them. The rows (7, grader, 3) and (7, chief, 1) end as 3, 0 and 1 for task 7.
    MyGradingTaskRow& c = counts[pg::Int(r[0])];
    const std::string role = pg::Text(r[1]);
    const int n = static_cast<int>(pg::Int(r[2]));
    if (role == "grader") c.my_pending_grader = n;
    if (role == "arbitrator") c.my_pending_arbitrator = n;
    if (role == "chief") c.my_pending_chief = n;
  }
  // A user can hold several posts in one task, and each of those rows gets the same task-wide
  // counts. A task without pending work has no entry and keeps its zeros.
  for (MyGradingTaskRow& row : rows) {
    auto it = counts.find(row.exam_task_id);
    if (it == counts.end()) continue;
    row.my_pending_grader = it->second.my_pending_grader;
    row.my_pending_arbitrator = it->second.my_pending_arbitrator;
    row.my_pending_chief = it->second.my_pending_chief;
  }
}

}  // namespace

PageOf<MyGradingTaskRow> ListMyGradingTasksFilteredPaged(Store& store, int64_t user_id,
                                                         const std::string& mode,
                                                         const std::string& role, PageReq page) {
  Filters f;
  // The user condition is added unconditionally, so the text from Where() always has a condition
  // for the " AND ..." parts below to follow.
  f.Equal("g.user_id", user_id);
  // The filters compare the same defaulted expressions that the SELECT returns, so a post whose
  // task has a null or empty mode is found under "post_exam".
  if (!mode.empty()) f.Equal("COALESCE(NULLIF(t.grading_mode, ''), 'post_exam')", mode);
  if (!role.empty()) f.Equal("COALESCE(NULLIF(g.grading_role, ''), 'grader')", role);
  std::string where = f.Where();
  // These conditions carry no parameters, so the arguments collected in `f` still fit the text.
  if (mode == "live") where += " AND t.status = 'active'";
  if (mode == "post_exam") where += " AND t.status IN ('finished', 'active')";
  // Shared by the count and the page so that both see the same rows. The LEFT JOIN keeps
  // whole-task posts, which have no group to join.
  static const std::string kFrom =
      " FROM exam_group_graders g JOIN exam_tasks t ON t.id = g.exam_task_id"
      " LEFT JOIN exam_groups eg ON eg.id = g.exam_group_id";
  const PageReq req = Normalize(page);
  // The whole-task name is spliced in as a quoted SQL literal, so that constant must not contain a
  // single quote. The closing g.id in the ORDER BY settles ties, which keeps page borders stable.
  std::string sql =
      std::string(
          "SELECT t.id, t.name, COALESCE(g.exam_group_id, 0),"
          " CASE WHEN g.exam_group_id IS NULL THEN '") +
      kWholeTaskGraderName +
      "' ELSE COALESCE(eg.name, '') END,"
      " COALESCE(NULLIF(g.grading_role, ''), 'grader'),"
      " COALESCE(NULLIF(t.grading_mode, ''), 'post_exam'), t.status,"
      " COALESCE(NULLIF(t.grading_review_policy, ''), 'double')" +
      kFrom + where +
      " ORDER BY t.id DESC, (g.exam_group_id IS NULL) DESC, eg.sort_order NULLS FIRST,"
      " eg.id NULLS FIRST, g.id";
  // The paging arguments go into a copy, because the count runs with the filter arguments alone.
  pg::Args args = f.args();
  AppendLimitOffset(sql, args, req);
  pg::Pending count = store.pool.Send("SELECT count(*)" + kFrom + where, f.args());
  pg::Pending rows = store.pool.Send(sql, args);
  const int64_t total = count.Get().at(0)[0].as<int64_t>();
  std::vector<MyGradingTaskRow> items;
  for (const pg::Row& r : rows.Get()) {
    items.push_back(MyGradingTaskRow{.exam_task_id = pg::Int(r[0]),
                                     .task_name = pg::Text(r[1]),
                                     .exam_group_id = pg::Int(r[2]),
                                     .group_name = pg::Text(r[3]),
                                     .grading_role = pg::Text(r[4]),
                                     .grading_mode = pg::Text(r[5]),
                                     .task_status = pg::Text(r[6]),
                                     .review_policy = pg::Text(r[7])});
  }
  FillMyGradingPendingCounts(store, user_id, items);
  return Reported(std::move(items), total, req);
}

PageOf<MyProctorTaskRow> ListMyProctorTasksPaged(Store& store, int64_t user_id, PageReq page) {
  const PageReq req = Normalize(page);
  // Status rank decides which tasks land on a page, but the outer query lists them by ID. With
  // active task 3 and scheduled task 9, a page size of 1 gives task 3 first, while a size of 2
  // shows 9 before 3.
  std::string tasks = std::string("SELECT t.id FROM exam_tasks t WHERE ") + kProctorTaskStatuses +
                      " AND EXISTS (SELECT 1 FROM exam_group_proctors p"
                      "             WHERE p.exam_task_id = t.id AND p.user_id = $1)"
                      " ORDER BY " +
                      kTaskStatusOrder + ", t.id DESC";
  pg::Args args;
  // The SQL text names the user as $1, in the page query and again in the outer join, so this
  // argument has to be added first.
  args.Add(user_id);
  AppendLimitOffset(tasks, args, req);
  const std::string sql =
      "WITH page AS (" + tasks +
      ") SELECT t.id, t.name, p.exam_group_id, eg.name, COALESCE(NULLIF(p.role, ''), 'proctor'),"
      " t.status FROM page JOIN exam_tasks t ON t.id = page.id"
      " JOIN exam_group_proctors p ON p.exam_task_id = t.id AND p.user_id = $1"
      " JOIN exam_groups eg ON eg.id = p.exam_group_id"
      " ORDER BY t.id DESC, eg.sort_order, eg.id, p.id";
  // Counts tasks rather than posts, matching the unit by which the list is paged.
  pg::Pending count = store.pool.Send(
      std::string("SELECT count(*) FROM exam_tasks t WHERE ") + kProctorTaskStatuses +
          " AND EXISTS (SELECT 1 FROM exam_group_proctors p"
          "             WHERE p.exam_task_id = t.id AND p.user_id = $1)",
      user_id);
  pg::Pending rows = store.pool.Send(sql, args);
  const int64_t total = count.Get().at(0)[0].as<int64_t>();
  PageOf<MyProctorTaskRow> out;
  for (const pg::Row& r : rows.Get()) {
    out.items.push_back(MyProctorTaskRow{.exam_task_id = pg::Int(r[0]),
                                         .task_name = pg::Text(r[1]),
                                         .exam_group_id = pg::Int(r[2]),
                                         .group_name = pg::Text(r[3]),
                                         .proctor_role = pg::Text(r[4]),
                                         .task_status = pg::Text(r[5])});
  }
  out.total = total;
  // The item count would be the wrong size here: 3 tasks with 5 posts report a page size of 3.
  if (req.Unpaged()) {
    out.page = 1;
    out.page_size = total > 0 ? static_cast<int>(total) : kDefaultPageSize;
  } else {
    out.page = req.page;
    out.page_size = req.page_size;
  }
  return out;
}

PageOf<MyProctorSlotRow> ListMyProctorSlotsFilteredPaged(Store& store, int64_t user_id,
                                                         int64_t exam_task_id, PageReq page) {
  Filters f;
  f.Equal("p.user_id", user_id);
  // Zero or a negative ID means no task filter.
  if (exam_task_id > 0) f.Equal("t.id", exam_task_id);
  const std::string where = f.Where() + " AND " + kProctorTaskStatuses +
                            " AND (COALESCE(sl.checkin_status, '') IN ('open', 'closed')"
                            "      OR sl.session_id IS NOT NULL OR m.session_id IS NOT NULL)";
  // A venue pool slot joins every post the user has in the task: proctoring groups 4 and 5 gives
  // pool slot 20 two rows, each with that group's own session if one exists, else the slot's.
  static const std::string kFrom =
      " FROM exam_group_proctors p"
      " JOIN exam_groups eg ON eg.id = p.exam_group_id"
      " JOIN exam_tasks t ON t.id = p.exam_task_id"
      " JOIN exam_slots sl ON sl.exam_task_id = t.id"
      "  AND (sl.exam_group_id = p.exam_group_id OR COALESCE(sl.venue_pool, false))"
      " LEFT JOIN exam_slot_group_sessions m ON m.exam_slot_id = sl.id"
      "  AND m.exam_group_id = p.exam_group_id"
      " LEFT JOIN sessions s ON s.id = COALESCE(m.session_id, sl.session_id)";
  const PageReq req = Normalize(page);
  std::string sql =
      "SELECT t.id, t.name, p.exam_group_id, eg.name, COALESCE(NULLIF(p.role, ''), 'proctor'),"
      " t.status, COALESCE(NULLIF(t.admission_mode, ''), 'preplanned'), sl.id, sl.slot_no,"
      " COALESCE(sl.title, ''), COALESCE(NULLIF(sl.checkin_status, ''), 'not_open'), " +
      pg::Micros("sl.checkin_opened_at") + ", " + pg::Micros("sl.checkin_closed_at") +
      ", COALESCE(sl.venue_pool, false), COALESCE(m.session_id, sl.session_id),"
      " COALESCE(s.status, ''),"
      " (SELECT count(*) FROM exam_checkins ci WHERE ci.exam_slot_id = sl.id"
      "   AND ci.exam_group_id = p.exam_group_id AND ci.status = 'seated')" +
      kFrom + where + " ORDER BY " + kTaskStatusOrder +
      ", CASE COALESCE(NULLIF(sl.checkin_status, ''), 'not_open')"
      "   WHEN 'open' THEN 0 WHEN 'closed' THEN 1 ELSE 2 END,"
      " t.id DESC, sl.slot_no DESC, eg.sort_order, eg.id, sl.id";
  pg::Args args = f.args();
  AppendLimitOffset(sql, args, req);
  pg::Pending count = store.pool.Send("SELECT count(*)" + kFrom + where, f.args());
  pg::Pending rows = store.pool.Send(sql, args);
  const int64_t total = count.Get().at(0)[0].as<int64_t>();
  std::vector<MyProctorSlotRow> items;
  std::vector<std::pair<int64_t, int64_t>> keys;
  for (const pg::Row& r : rows.Get()) {
    // The indexes follow the SELECT list above; a column added in the middle shifts all those
    // after it.
    MyProctorSlotRow row{.exam_task_id = pg::Int(r[0]),
                         .task_name = pg::Text(r[1]),
                         .exam_group_id = pg::Int(r[2]),
                         .group_name = pg::Text(r[3]),
                         .proctor_role = pg::Text(r[4]),
                         .task_status = pg::Text(r[5]),
                         .admission_mode = pg::Text(r[6]),
                         .slot_id = pg::Int(r[7]),
                         .slot_no = static_cast<int>(pg::Int(r[8])),
                         .slot_title = pg::Text(r[9]),
                         .checkin_status = pg::Text(r[10]),
                         .checkin_opened_at = pg::OptTime(r[11]),
                         .checkin_closed_at = pg::OptTime(r[12]),
                         .venue_pool = pg::Bool(r[13]),
                         .session_id = pg::OptInt(r[14]),
                         .session_status = pg::Text(r[15]),
                         .group_checkin_count = static_cast<int>(pg::Int(r[16]))};
    const SlotPhase phase = ApplySlotPhase(row.checkin_status, row.session_status);
    row.slot_phase = phase.phase;
    row.slot_phase_label = phase.label;
    // Taken before the row is moved into `items`. The pair is needed because a pool slot's ID
    // alone does not tell its groups apart.
    keys.emplace_back(row.slot_id, row.exam_group_id);
    items.push_back(std::move(row));
  }
  // One lookup covers the whole page instead of one per row.
  auto voided = ListVoidedSessionsForSlotGroups(store, keys);
  for (MyProctorSlotRow& row : items) {
    auto it = voided.find({row.slot_id, row.exam_group_id});
    // Copied, not moved, since two posts of the user in the same group would share this entry.
    if (it != voided.end()) row.voided_sessions = it->second;
  }
  return Reported(std::move(items), total, req);
}

}  // namespace orvella::repository
