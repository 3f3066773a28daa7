// A seat's login state on its session_devices row: the verified exam candidate bound at login
// (SetSessionDeviceVerifiedCandidate, terminal_rows.h) and cleared at logout.
#pragma once

#include <cstdint>

#include "internal/repository/core/store.h"
#include "internal/repository/sessions/terminal_rows.h"  // IWYU pragma: export

namespace orvella::repository {

// One UPDATE by row ID: no verified candidate, "running" back to "idle" (exam_started_at kept),
// updated_at now. Throws NotFound when no row changed.
void ClearSessionDeviceVerifiedCandidate(Store& store, int64_t row_id);

}  // namespace orvella::repository
