// A terminal's row in a running session (session_devices) when the terminal changes seats: the
// session lookups a registration needs, the seat swap between two terminals of one session and the
// handover of a seat's row to a new terminal. The event that records a swap goes to the session
// event log (session_event.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/labs/seat.h"
#include "internal/repository/sessions/session.h"

namespace orvella::repository {

// The session's rows on the seat get the terminal's device ID. Throws NotFound when no row
// changed.
void RebindSessionDevice(Store& store, int64_t session_id, int64_t seat_id,
                         std::string_view device_id);

// Moves the terminal's row in its running session to the seat. Nothing happens for a seat ID of
// 0 or less, a terminal without a row in a running session, or a row already on the seat.
// Otherwise, in one transaction, the row takes the seat (ID and number), and one other terminal's
// row of the session on that seat, when there is one, takes the row's former seat: the two
// terminals swap seats in the session.
void RelocateDeviceInRunningSession(Store& store, std::string_view device_id, const Seat& seat);

}  // namespace orvella::repository
