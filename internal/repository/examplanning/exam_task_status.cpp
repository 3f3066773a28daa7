/*
 * Derives stored task and slot statuses from sessions, and display statuses from submission
 * counts. Starting and ending a task share ActOnSessions, which gets its rooms from TaskRooms,
 * runs the given action on each match and then calls RefreshExamTaskStatus, so the stored status
 * follows what the sessions became. The list path loads the tasks, reads all their counts in one
 * query, enriches each task and only then filters by display status and pages, because that status
 * is computed here and is not part of the task query.
 */
#include "internal/repository/examplanning/exam_task_status.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/examplanning/exam_session_rule.h"
#include "internal/repository/examplanning/exam_slot.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// One room a task-wide start or end may act on: its slot's number and the room's session with
// its status (none without a session, or a slot of none of the rooms asked for).
struct TaskRoom {
  int slot_no = 0;
  std::optional<int64_t> session_id;
  std::string status;
};

// The rooms of the task: each slot's representative session, or with `groups` each slot's
// session of every listed room group it serves (its own group; every group for a venue pool):
// the mapping's row, else the slot's own session for its own group. A slot serving none of the
// groups is one room without a session.
std::vector<TaskRoom> TaskRooms(Store& store, int64_t exam_task_id,
                                const std::optional<std::vector<int64_t>>& groups) {
  std::vector<TaskRoom> out;
  if (!groups) {
    for (const ExamSlot& s : ListExamSlots(store, exam_task_id)) {
      out.push_back({s.slot_no, s.session_id, s.session_status});
    }
    return out;
  }
  // The lateral join gives one row per listed group the slot serves, and ON true keeps a slot that
  // serves none as a row with a NULL session. With groups {1, 2}, a venue pool slot of group 1
  // gives two rows, while an ordinary slot of group 3 gives one empty row. The slot's own session
  // stands in only for its own group, so group 2 without a mapping row has no session.
  pg::Result rows = store.pool.Query(
      "SELECT sl.slot_no, r.session_id, COALESCE(se.status, '') FROM exam_slots sl"
      " LEFT JOIN LATERAL (SELECT g.id AS group_id, COALESCE("
      "     (SELECT m.session_id FROM exam_slot_group_sessions m"
      "       WHERE m.exam_slot_id = sl.id AND m.exam_group_id = g.id),"
      "     CASE WHEN g.id = sl.exam_group_id THEN sl.session_id END) AS session_id"
      "   FROM unnest($2::bigint[]) AS g(id)"
      "   WHERE g.id = sl.exam_group_id OR COALESCE(sl.venue_pool, false)) r ON true"
      " LEFT JOIN sessions se ON se.id = r.session_id"
      " WHERE sl.exam_task_id = $1"
      " ORDER BY sl.scheduled_start_at ASC NULLS LAST, sl.slot_no, sl.id, r.group_id",
      exam_task_id, pg::IntArrayLiteral(*groups));
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back({r[0].as<int>(), pg::OptInt(r[1]), pg::Text(r[2])});
  return out;
}

// Acts on each room whose session has `wanted` status; other rooms are skipped. A room's refusal
// is its line in the errors with the refusal's text; a room whose statements failed has the line
// "场次 <n>: " and `failed_text`, and the cause goes to the log. A database that is gone ends the
// run.
void ActOnSessions(Store& store, int64_t exam_task_id,
                   const std::optional<std::vector<int64_t>>& groups, const std::string& wanted,
                   const std::function<void(int64_t)>& act, int& done, ExamTaskActionResult& result,
                   const char* failed_text) {
  // The rooms are read once, before the first action, so a status that changes during the run is
  // noticed only by `act`.
  for (const TaskRoom& room : TaskRooms(store, exam_task_id, groups)) {
    if (!room.session_id || room.status != wanted) {
      ++result.skipped;
      continue;
    }
    const std::string line = "场次 " + std::to_string(room.slot_no) + ": ";
    try {
      act(*room.session_id);
      // Counted after `act` has returned, so a room that throws is an error and not also a
      // success. `done` is a counter inside the same `result`.
      ++done;
    } catch (const Refusal& e) {
      // A refusal reaches the caller in its own words and, unlike the failures below, is not
      // logged here.
      result.errors.push_back(line + e.what());
    } catch (const std::exception& e) {
      // Leaving here also gives up the counts gathered so far and skips the status refresh below.
      if (pg::IsConnectionLost(e)) throw;
      log::Warn("exam room action failed", {{"exam_task_id", exam_task_id},
                                            {"session_id", *room.session_id},
                                            {"error", pg::ErrorMessage(e)}});
      result.errors.push_back(line + failed_text);
    }
  }
  // Runs even when each room was skipped or failed, so a caller that then refuses has already
  // refreshed the task's status.
  try {
    RefreshExamTaskStatus(store, exam_task_id);
  } catch (const std::exception& e) {
    // the sessions moved; a later refresh derives the status again
    SkipStep("refresh exam task status", e, {{"exam_task_id", exam_task_id}});
  }
}

}  // namespace

void RefreshExamTaskStatus(Store& store, int64_t exam_task_id) {
  const std::vector<ExamSlot> slots = ListExamSlots(store, exam_task_id);
  if (slots.empty()) return;
  bool live = false;  // a running or an unfinished session
  int without_session = 0;
  std::vector<std::string> running_ids, finished_ids;
  for (const ExamSlot& s : slots) {
    if (!s.session_id) {
      ++without_session;
    } else if (s.session_status == "running") {
      running_ids.push_back(std::to_string(s.id));
      live = true;
    } else if (s.session_status == "finished") {
      finished_ids.push_back(std::to_string(s.id));
    } else {
      // Any other status text, such as "pending", keeps the task active, but the slot's own status
      // column is left untouched.
      live = true;
    }
  }
  // One statement writes both sets: the ELSE can only reach IDs from the second array, because the
  // WHERE admits no others. Slots without a session or with a pending one are in neither.
  if (!running_ids.empty() || !finished_ids.empty()) {
    try {
      store.pool.Exec(
          "UPDATE exam_slots SET status = CASE WHEN id = ANY($1::bigint[]) THEN 'running'"
          " ELSE 'finished' END, updated_at = now()"
          " WHERE id = ANY($1::bigint[]) OR id = ANY($2::bigint[])",
          pg::ArrayLiteral(running_ids), pg::ArrayLiteral(finished_ids));
    } catch (const std::exception& e) {
      SkipStep("refresh exam slot status", e);
      // the task's status is still derived from the sessions
    }
  }
  std::string status;
  // A live session decides alone. Otherwise only finished sessions and slots without one remain:
  // of two slots, two without a session give "scheduled", none gives "finished", and one gives
  // "active", since part of the exam is still to be held.
  if (live) {
    status = "active";
  } else if (without_session == static_cast<int>(slots.size())) {
    status = "scheduled";
  } else if (without_session == 0) {
    status = "finished";
  } else {
    status = "active";
  }
  store.pool.Exec("UPDATE exam_tasks SET status = $2, updated_at = now() WHERE id = $1",
                  exam_task_id, status);
}

void RefreshExamTaskStatusBySession(Store& store, int64_t session_id) {
  RefreshExamTaskStatus(store, ExamScopeForSession(store, session_id).task_id);
}

std::map<int64_t, ExamGradingStats> GetExamTasksGradingStats(Store& store,
                                                             const std::vector<int64_t>& task_ids) {
  std::map<int64_t, ExamGradingStats> out;
  if (task_ids.empty()) return out;
  std::vector<std::string> ids;
  ids.reserve(task_ids.size());
  for (int64_t id : task_ids) ids.push_back(std::to_string(id));
  // The inner joins drop slots without an own session. A task whose submissions all have other
  // statuses still forms a group with a total of 0, which the loop drops so that it looks the same
  // as a task with no submissions.
  pg::Result rows = store.pool.Query(
      "SELECT sl.exam_task_id,"
      " count(*) FILTER (WHERE sub.status IN ('submitted', 'reviewed'))::int,"
      " count(*) FILTER (WHERE sub.status = 'reviewed')::int"
      " FROM exam_slots sl JOIN sessions se ON se.id = sl.session_id"
      " JOIN submissions sub ON sub.session_id = se.id"
      " WHERE sl.exam_task_id = ANY($1::bigint[]) GROUP BY sl.exam_task_id",
      pg::ArrayLiteral(ids));
  for (const auto& r : rows) {
    const int total = r[1].as<int>();
    if (total == 0) continue;
    out[r[0].as<int64_t>()] = ExamGradingStats{total, r[2].as<int>()};
  }
  return out;
}

void EnrichExamTaskDisplay(ExamTask& task, const ExamGradingStats& stats) {
  task.submission_total = stats.submission_total;
  task.submission_reviewed = stats.submission_reviewed;
  const int t = stats.submission_total;
  const int r = stats.submission_reviewed;
  if (task.status == "active") {
    task.display_status = "examining";
    task.grading_status = "none";
  } else if (task.status == "finished") {
    // Nothing to grade counts as graded, so t == 0 has to be tested before r == 0; otherwise 0 of
    // 0 would read as pending. With t = 10, r = 10 gives "ended", r = 0 "pending_papers" and r = 4
    // "grading".
    if (t == 0 || r >= t) {
      task.display_status = "ended";
      task.grading_status = "completed";
    } else if (r == 0) {
      task.display_status = "pending_papers";
      task.grading_status = "pending";
    } else {
      task.display_status = "grading";
      task.grading_status = "in_progress";
    }
  } else {
    // Every status other than the two above lands here, unknown texts included; the submission
    // counts set at the top stay filled.
    task.display_status = "not_started";
    task.grading_status = "none";
  }
}

void EnrichExamTask(Store& store, ExamTask& task) {
  const auto stats = GetExamTasksGradingStats(store, {task.id});
  auto it = stats.find(task.id);
  // A task missing from the map has no counted submissions and is shown with zeros.
  EnrichExamTaskDisplay(task, it == stats.end() ? ExamGradingStats{} : it->second);
}

PageOf<ExamTask> ListExamTasksFilteredPaged(
    Store& store, int page, int page_size, const std::string& status,
    const std::string& display_status, const std::optional<std::vector<int64_t>>& allowed_ids) {
  std::vector<ExamTask> tasks = ListExamTasks(store, status);
  std::map<int64_t, ExamGradingStats> stats;
  if (!tasks.empty()) {
    std::vector<int64_t> ids;
    ids.reserve(tasks.size());
    for (const ExamTask& t : tasks) ids.push_back(t.id);
    stats = GetExamTasksGradingStats(store, ids);
  }
  // The tasks kept move to the front in their order (none moves when every task is kept).
  size_t kept = 0;
  for (size_t i = 0; i < tasks.size(); ++i) {
    ExamTask& t = tasks[i];
    if (allowed_ids &&
        std::find(allowed_ids->begin(), allowed_ids->end(), t.id) == allowed_ids->end()) {
      continue;
    }
    auto it = stats.find(t.id);
    EnrichExamTaskDisplay(t, it == stats.end() ? ExamGradingStats{} : it->second);
    // Has to follow the enrichment, which sets the value compared here.
    if (!display_status.empty() && t.display_status != display_status) continue;
    // The check avoids moving a task onto itself. With A, B, C and B rejected, C moves from index
    // 2 to 1, `kept` ends at 2 and the erase drops the leftover tail.
    if (kept != i) tasks[kept] = std::move(t);
    ++kept;
  }
  tasks.erase(tasks.begin() + static_cast<std::ptrdiff_t>(kept), tasks.end());
  // Paging comes last so that pages are cut from the kept tasks only.
  return SlicePage(std::move(tasks), page, page_size);
}

ExamTaskActionResult StartExamTaskSessions(Store& store, int64_t exam_task_id,
                                           const std::optional<std::vector<int64_t>>& groups,
                                           const std::function<void(int64_t)>& start) {
  const ExamTask task = GetExamTask(store, exam_task_id);
  // An active task passes too, since it can still hold pending sessions after an earlier start.
  if (task.status != "scheduled" && task.status != "active") {
    throw ExamPlanningRefusal("exam task is not ready to start");
  }
  ExamTaskActionResult result;
  ActOnSessions(
      store, exam_task_id, groups, "pending",
      [&](int64_t id) {
        if (start) {
          start(id);
        } else {
          StartSessionWithOptions(store, id, false);
        }
      },
      result.started, result, "start failed");
  // Refuses only when no room was tried; a run in which every attempt failed returns normally with
  // its error lines.
  if (result.started == 0 && result.errors.empty()) {
    throw ExamPlanningRefusal("no pending exam sessions to start");
  }
  return result;
}

ExamTaskActionResult EndExamTaskSessions(Store& store, int64_t exam_task_id,
                                         const std::optional<std::vector<int64_t>>& groups,
                                         const std::function<void(int64_t)>& ended) {
  const ExamTask task = GetExamTask(store, exam_task_id);
  // A scheduled task passes this check; if none of its sessions is running, the refusal after the
  // run answers instead.
  if (task.status != "active" && task.status != "scheduled") {
    throw ExamPlanningRefusal("exam task has no running sessions");
  }
  ExamTaskActionResult result;
  ActOnSessions(
      store, exam_task_id, groups, "running",
      [&](int64_t id) {
        EndSession(store, id);
        // Called only once the end stands in the store. An exception from here would pass through
        // the room's error handling and list an ended session as failed.
        if (ended) ended(id);
      },
      result.ended, result, "end failed");
  if (result.ended == 0 && result.errors.empty()) {
    throw ExamPlanningRefusal("no running exam sessions to end");
  }
  return result;
}

}  // namespace orvella::repository
