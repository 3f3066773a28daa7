// Freeing a seat for another terminal.
#pragma once

#include <cstdint>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// In one statement, every terminal active on the seat becomes "displaced" without a seat (it
// keeps its registration and token). The seat itself, its serial included, is untouched.
// Returns the number of terminals displaced (0 for a seat without one, or no seat at all).
int64_t ReleaseSeatForSwap(Store& store, int64_t seat_id);

}  // namespace orvella::repository
