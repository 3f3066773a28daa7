// The sessions an exam task's slots hold, for the readers that gather a task's results.
#pragma once

#include <cstdint>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// The distinct session IDs of the task's slots (their own session column), ascending; empty
// when no slot holds one. One statement.
std::vector<int64_t> ListExamTaskSessionIDs(Store& store, int64_t exam_task_id);

}  // namespace orvella::repository
