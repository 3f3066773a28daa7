// Freeing a seat for another terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// In one statement, every terminal active on the seat becomes "displaced" without a seat. It
// keeps its registration and its token: only its holder registers that device ID again. The seat
// itself, its serial included, is untouched. Returns the device IDs displaced (none for a seat
// without one, or no seat at all).
std::vector<std::string> ReleaseSeatForSwap(Store& store, int64_t seat_id);

}  // namespace orvella::repository
