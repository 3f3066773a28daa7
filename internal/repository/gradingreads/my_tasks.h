// The signed-in user's own exam work: the grading posts with the user's unsubmitted grading
// work by role, the proctored room groups, and the slots of those groups with their check-in,
// session and voiding state. Reads only; each list is paged the same way (PageReq: both 0 for
// the whole list; else a page below 1 is 1, a size below 1 is 20 and one above 200 is 200).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/paging.h"
#include "internal/repository/core/store.h"
#include "internal/repository/examday/exam_reopen.h"

namespace orvella::repository {

struct MyGradingTaskRow {
  int64_t exam_task_id = 0;
  std::string task_name;
  int64_t exam_group_id = 0;  // 0: a whole-task post
  std::string group_name;     // kWholeTaskGraderName for a whole-task post
  std::string grading_role;   // "grader" when unset
  std::string grading_mode;   // "post_exam" when unset
  std::string task_status;
  std::string review_policy;  // "double" when unset
  int my_pending_grader = 0;
  int my_pending_arbitrator = 0;
  int my_pending_chief = 0;
};

struct MyProctorTaskRow {
  int64_t exam_task_id = 0;
  std::string task_name;
  int64_t exam_group_id = 0;
  std::string group_name;
  std::string proctor_role;  // "proctor" when unset
  std::string task_status;
};

struct MyProctorSlotRow {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t exam_task_id = 0;
  std::string task_name;
  int64_t exam_group_id = 0;
  std::string group_name;
  std::string proctor_role;
  std::string task_status;
  std::string admission_mode;  // "preplanned" when unset
  int64_t slot_id = 0;
  int slot_no = 0;
  std::string slot_title;
  std::string checkin_status;  // "not_open" when unset
  std::optional<TimePoint> checkin_opened_at;
  std::optional<TimePoint> checkin_closed_at;
  bool venue_pool = false;
  std::optional<int64_t> session_id;  // the group's session of the slot, else the slot's own
  std::string session_status;         // "" without a session
  int group_checkin_count = 0;        // seated check-ins of the slot and group
  std::string slot_phase;
  std::string slot_phase_label;
  std::vector<VoidedExamSession> voided_sessions;  // newest first
};

// The user's grading posts, each with its task and group: a mode filter matches the task's
// mode ("live" also only "active" tasks, "post_exam" only "finished" or "active" ones), a role
// filter the post's role; by task ID descending, the whole-task post first, then the group's
// sort order and ID. Each row carries the user's "pending" assignments of its task per role.
// Three statements.
PageOf<MyGradingTaskRow> ListMyGradingTasksFilteredPaged(Store& store, int64_t user_id,
                                                         const std::string& mode,
                                                         const std::string& role, PageReq page);

// The tasks ("scheduled", "active" or "finished") in which the user proctors, paged by task
// ("active" first, then "scheduled", then the rest, each by task ID descending); the items are
// the user's proctor posts of the page's tasks by task ID descending, then the group's sort
// order and ID, so a page may hold more items than its size. Unpaged, the reported page size is
// the total (20 when 0). Two statements.
PageOf<MyProctorTaskRow> ListMyProctorTasksPaged(Store& store, int64_t user_id, PageReq page);

// Each proctor post of the user with each slot of its task that is the group's or a venue
// pool's, where the task is "scheduled", "active" or "finished" and the slot has check-in open
// or closed or a session (its own or the group's); only the task `exam_task_id` when above 0.
// By task status ("active", "scheduled", the rest), check-in ("open", "closed", the rest), task
// ID and slot number descending, the group's sort order and ID. Three statements.
PageOf<MyProctorSlotRow> ListMyProctorSlotsFilteredPaged(Store& store, int64_t user_id,
                                                         int64_t exam_task_id, PageReq page);

}  // namespace orvella::repository
