// The dispatch of an exam task (exam_task_dispatches and the dispatch columns of exam_tasks): a
// snapshot of the draw staff and proctors sent to the exam, taken when its schedule is confirmed,
// and the IDs of the running tasks.
#pragma once

#include <cstdint>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/examplanning/exam_api_reads.h"

namespace orvella::repository {

// Replaces the task's dispatch with its current draw-staff and proctor posts (in their list
// orders), stamped with one time and the acting user, and sets the task's dispatched_at and
// dispatched_by, all in one transaction; a failure keeps the previous dispatch. Returns the
// summary after it.
ExamTaskDispatchSummary RecordExamTaskDispatch(Store& store, int64_t exam_task_id,
                                               int64_t acting_user_id);

// The IDs of the tasks in status "active", ascending.
std::vector<int64_t> ListActiveExamTaskIDs(Store& store);

}  // namespace orvella::repository
