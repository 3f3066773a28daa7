// The step markers of a submission (submission_step_markers): the experiment's steps on the
// submission's video time line, always replaced as a whole. The student's submission detail
// (student_learning.h) makes the default set from the exam's experiment when there is none.
#pragma once

#include <cstdint>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/roster/student_learning.h"

namespace orvella::repository {

// By step order, then ID.
std::vector<StepMarker> ListStepMarkers(Store& store, int64_t submission_id);

// Deletes the submission's markers and inserts `markers` in their order (their own IDs and
// submission IDs are not read), in one transaction under the submission row's lock. Throws
// NotFound for a missing submission, leaving the old markers.
void ReplaceStepMarkers(Store& store, int64_t submission_id,
                        const std::vector<StepMarker>& markers);

}  // namespace orvella::repository
