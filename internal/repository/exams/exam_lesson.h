// What the end of an exam session reads besides the session's exam task
// (examplanning/exam_session_rule.h): the task's grading mode
// (the pending grading claims it releases are the submissions store's:
// ReleasePendingGradingAssignmentsForSession in submissions/grading.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// The grading mode of an exam task ("" when NULL). Throws NotFound for a missing task.
std::string GetExamTaskGradingMode(Store& store, int64_t exam_task_id);

}  // namespace orvella::repository
