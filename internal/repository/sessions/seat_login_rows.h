// A seat's login state on its session_devices row: the verified exam candidate bound at login and
// cleared at logout.
#pragma once

#include <cstdint>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// One UPDATE by row ID: verified_candidate_id = the candidate, exam_started_at kept or now, an
// "idle" row turned "running", updated_at now. Throws NotFound when no row changed.
void SetSessionDeviceVerifiedCandidate(Store& store, int64_t row_id, int64_t candidate_id);

// One UPDATE by row ID: no verified candidate, "running" back to "idle" (exam_started_at kept),
// updated_at now. Throws NotFound when no row changed.
void ClearSessionDeviceVerifiedCandidate(Store& store, int64_t row_id);

}  // namespace orvella::repository
