// Unbinding the hardware serial from a seat.
#pragma once

#include <cstdint>

#include "internal/repository/core/store.h"
#include "internal/repository/labs/seat.h"

namespace orvella::repository {

// Rewrites the seat through UpdateSeat with its own number and remark and an empty serial;
// returns the saved seat. Throws NotFound.
Seat ClearSeatSN(Store& store, int64_t seat_id);

}  // namespace orvella::repository
