// What the end of an exam session reads: the exam task of the session's slot and its grading mode
// (the pending grading claims it releases are the submissions store's:
// ReleasePendingGradingAssignmentsForSession in submissions/grading.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// The ID of the exam task of the (first) exam slot whose session this is; none when no slot
// records the session.
std::optional<int64_t> GetExamTaskIDBySessionID(Store& store, int64_t session_id);

// The grading mode of an exam task ("" when NULL). Throws NotFound for a missing task.
std::string GetExamTaskGradingMode(Store& store, int64_t exam_task_id);

}  // namespace orvella::repository
