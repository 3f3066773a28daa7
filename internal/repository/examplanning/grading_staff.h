// What the grading workflow reads of a task's grading settings and grading staff
// (exam_tasks' grading columns, exam_group_graders): the settings with their defaults, the room
// group a grader works in, a grader's role there, and the staff of a role in the order round-1
// assignment hands out work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

inline constexpr char kGradingLive[] = "live";

struct GradingConfig {
  std::string mode = "post_exam";  // "post_exam" or "live"
  int score_threshold = 5;
  int claim_timeout_minutes = 30;
  std::string review_policy = "double";  // "double" or "single"
  bool Live() const { return mode == kGradingLive; }
  bool Single() const { return review_policy == "single"; }
};

// The task's settings, unset or out-of-range values read as their defaults (post-exam, 5, 30,
// double). Throws NotFound.
GradingConfig GetExamTaskGradingConfig(Store& store, int64_t exam_task_id);

// The room group of the user's first grading post in the task (whole-task posts first, then by
// post ID): 0 for the whole task. Throws PermissionDenied without a post.
int64_t ResolveGraderGroupID(Store& store, int64_t user_id, int64_t exam_task_id);

// The user's grading role in the task: with a group above 0 the post of that group first, then
// the whole-task post; without one the whole-task post first, then by post ID. "grader" for a
// post without a role; "" without a post.
std::string GetUserExamGradingRole(Store& store, int64_t exam_task_id, int64_t exam_group_id,
                                   int64_t user_id);

// Users holding exactly `role`: with a group above 0 the group's posts first, then the
// whole-task posts, each by post ID (a user holding both is listed twice); without one the
// distinct users of the task, ascending.
std::vector<int64_t> ListGradingStaffByGroup(Store& store, int64_t exam_task_id,
                                             int64_t exam_group_id, const std::string& role);

}  // namespace orvella::repository
