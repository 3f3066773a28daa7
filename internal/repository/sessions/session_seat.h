// Seat lookups over a session's terminal rows, for terminal registration and exam supervision.
#pragma once

#include <cstdint>
#include <string_view>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// The seat of a row of the session whose seat number equals `seat_no` exactly (no normalising:
// "7" does not find "07") and whose seat is set; the first such row. Throws NotFound.
int64_t SeatIDBySessionAndSeatNo(Store& store, int64_t session_id, std::string_view seat_no);

}  // namespace orvella::repository
