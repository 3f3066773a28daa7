// What the grading views read of an exam task's grading settings and grading staff
// (exam_tasks' grading columns, exam_group_graders): the settings, the room group a user grades
// in, the user's grading role, and the rule "the user is grading staff of this task and group"
// as SQL for the lists that keep to it. Reads only; exam planning writes these rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/repository/core/store.h"
#include "internal/repository/examplanning/grading_staff.h"
#include "internal/repository/submissions/grading_rounds.h"  // kGradingFinalized

namespace orvella::repository {

inline constexpr char kGradingModePostExam[] = "post_exam";
inline constexpr char kGradingModeLive[] = "live";

// The grading settings and the grader lookups (GetExamTaskGradingConfig, ResolveGraderGroupID,
// GetUserExamGradingRole) are examplanning/grading_staff.h's.

// Whether the user holds a grading post of the task that covers the room group (a whole-task
// post, or the group's own).
bool UserGradesExamGroup(Store& store, int64_t exam_task_id, int64_t exam_group_id,
                         int64_t user_id);

// The same rule as an SQL condition for another statement: `task` and `group` are expressions
// of the caller's own statement, `user` its placeholder of the user ("$3"); never input.
std::string GradingStaffCoversSQL(std::string_view task, std::string_view group,
                                  std::string_view user);

}  // namespace orvella::repository
