// The status of an exam task derived from the sessions of its slots, and the display and grading
// statuses that lists show, computed from the task's submissions.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/paging.h"
#include "internal/repository/core/store.h"
#include "internal/repository/examplanning/exam_task.h"

namespace orvella::repository {

// Submissions of a task's slot sessions: "submitted" or "reviewed", and the "reviewed" ones.
struct ExamGradingStats {
  int submission_total = 0;
  int submission_reviewed = 0;
};

// Recomputes the slots' and the task's status from the slots' representative sessions. A task
// without slots is left as it is. Slot writes that fail are ignored; the task write's error is
// thrown.
void RefreshExamTaskStatus(Store& store, int64_t exam_task_id);

// RefreshExamTaskStatus for the task of the session by the session rule (exam_session_rule.h);
// throws SessionServesNoExamSlot, changing nothing, for a session that serves no exam slot.
void RefreshExamTaskStatusBySession(Store& store, int64_t session_id);

// One grouped query over the slots' own sessions; tasks without counted submissions are absent.
std::map<int64_t, ExamGradingStats> GetExamTasksGradingStats(Store& store,
                                                             const std::vector<int64_t>& task_ids);

// Fills display_status, grading_status and the two submission counts.
void EnrichExamTaskDisplay(ExamTask& task, const ExamGradingStats& stats);
// The same from the task's own statistics.
void EnrichExamTask(Store& store, ExamTask& task);

// Every task under the status filter, restricted to allowed_ids when given (an empty list admits
// none), enriched, filtered by display status, then paged in memory.
PageOf<ExamTask> ListExamTasksFilteredPaged(Store& store, int page, int page_size,
                                            const std::string& status,
                                            const std::string& display_status,
                                            const std::optional<std::vector<int64_t>>& allowed_ids);

// The result of starting or ending every session of a task.
struct ExamTaskActionResult {
  int started = 0;
  int ended = 0;
  int skipped = 0;
  std::vector<std::string> errors;  // "场次 <slot no>: <error>" per failed session
};

// Starts each slot's representative session that is pending, one after another, then recomputes
// the task's status. `start` starts one session (when none is given, the store's start without
// force); what it throws is the room's failure. With `groups` (a proctor's room groups) only
// those rooms' sessions of each slot are looked at, every other slot counting as skipped.
// NotFound; "exam task is not ready to start" unless the task is "scheduled" or "active"; "no
// pending exam sessions to start" when nothing was started or failed.
ExamTaskActionResult StartExamTaskSessions(
    Store& store, int64_t exam_task_id,
    const std::optional<std::vector<int64_t>>& groups = std::nullopt,
    const std::function<void(int64_t)>& start = {});
// The same for running sessions, each ended in the store and then handed to `ended` (when given;
// it must not throw for an end that stands): "exam task has no running sessions" unless
// "active" or "scheduled"; "no running exam sessions to end".
ExamTaskActionResult EndExamTaskSessions(
    Store& store, int64_t exam_task_id,
    const std::optional<std::vector<int64_t>>& groups = std::nullopt,
    const std::function<void(int64_t)>& ended = {});

}  // namespace orvella::repository
