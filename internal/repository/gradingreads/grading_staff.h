// What the grading views read of an exam task's grading settings and grading staff
// (exam_tasks' grading columns, exam_group_graders): the settings, the room group a user grades
// in, the user's grading role, and the rule "the user is grading staff of this task and group"
// as SQL for the lists that keep to it. Reads only; exam planning writes these rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/repository/core/store.h"

namespace orvella::repository {

inline constexpr char kGradingModePostExam[] = "post_exam";
inline constexpr char kGradingModeLive[] = "live";
inline constexpr char kGradingFinalized[] = "finalized";

// The grading settings of a task as the grading views use them: an unset mode reads as
// "post_exam", an unset threshold as 5, a claim time-out unset or below 1 as 30, an unset or
// empty review policy as "double".
struct ExamTaskGradingConfig {
  std::string mode = kGradingModePostExam;
  int score_threshold = 5;
  int claim_timeout_minutes = 30;
  std::string review_policy = "double";
};

// Throws NotFound for a missing task.
ExamTaskGradingConfig GetExamTaskGradingConfig(Store& store, int64_t exam_task_id);

// The room group the user grades in: the whole-task post first (0), else the post with the
// lowest ID. Throws PermissionDenied when the user holds no grading post in the task.
int64_t ResolveGraderGroupID(Store& store, int64_t user_id, int64_t exam_task_id);

// The user's grading role in the task and group: with a group above 0 the group's own post
// first, then the whole-task post; without a group the whole-task post first, then by post ID.
// An unset role reads as "grader"; "" when the user holds no such post.
std::string GetUserExamGradingRole(Store& store, int64_t exam_task_id, int64_t exam_group_id,
                                   int64_t user_id);

// Whether the user holds a grading post of the task that covers the room group (a whole-task
// post, or the group's own).
bool UserGradesExamGroup(Store& store, int64_t exam_task_id, int64_t exam_group_id,
                         int64_t user_id);

// The same rule as an SQL condition for another statement: `task` and `group` are expressions
// of the caller's own statement, `user` its placeholder of the user ("$3"); never input.
std::string GradingStaffCoversSQL(std::string_view task, std::string_view group,
                                  std::string_view user);

}  // namespace orvella::repository
