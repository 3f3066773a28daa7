// Reads of the exam staff API that the task and group records do not already offer.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// The distinct exam tasks dispatched to a user: for the roles "draw_staff" and "proctor" only the
// dispatches whose target role is that role, for any other role every dispatch of the user.
std::vector<int64_t> ListExamTasksForUserAssignment(Store& store, int64_t user_id,
                                                    const std::string& role);

}  // namespace orvella::repository

namespace orvella::repository {

// A dispatch of an exam task to a staff member, as the member's own list shows it.
struct ExamTaskAssignment {
  int64_t exam_task_id = 0;
  std::string task_name;
  std::string task_status;
  std::string target_role;
  std::string group_name;  // "" when none
  std::optional<int64_t> exam_group_id;
  std::optional<std::chrono::system_clock::time_point> dispatched_at;
};

// The user's dispatches (by the role rule of ListExamTasksForUserAssignment): newest dispatch
// first, then by task ID descending, then by dispatch ID.
std::vector<ExamTaskAssignment> ListMyExamAssignments(Store& store, int64_t user_id,
                                                      const std::string& role);

// One dispatched post of a task with its staff member's names; the group as it was at dispatch
// time (0 and "总抽签台" for the central draw desk).
struct ExamTaskDispatch {
  int64_t id = 0;
  int64_t exam_task_id = 0;
  std::string target_role;  // "draw_staff" or "proctor"
  int64_t user_id = 0;
  std::string username;
  std::string display_name;
  std::optional<int64_t> exam_group_id;
  std::string group_name;
  std::chrono::system_clock::time_point dispatched_at;
};

// When and by whom a task was dispatched, and its dispatches whose accounts exist, by target
// role, group name and ID, split into draw staff and proctors.
struct ExamTaskDispatchSummary {
  std::optional<std::chrono::system_clock::time_point> dispatched_at;
  std::optional<int64_t> dispatched_by;
  std::vector<ExamTaskDispatch> draw_staff;
  std::vector<ExamTaskDispatch> proctors;
};

// NotFound for a missing task.
ExamTaskDispatchSummary GetExamTaskDispatchSummary(Store& store, int64_t exam_task_id);

}  // namespace orvella::repository
