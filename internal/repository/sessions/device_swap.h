// A terminal's row in a running session (session_devices) when the terminal changes seats: the
// session lookups a registration needs, the seat swap between two terminals of one session, the
// handover of a seat's row to a new terminal, and the session event that records it.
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

// Appends one event to the session's log; an empty payload is stored as {}. `actor` is the acting
// user, none for the system.
void AppendSessionEvent(Store& store, int64_t session_id, std::string_view event_type,
                        std::optional<int64_t> actor, const std::string& payload_json);

}  // namespace orvella::repository
