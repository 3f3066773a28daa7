// Group voice as stored: the JSON text of a groupvoice::State in the session's column
// group_voice while it is on, NULL while it is off (an empty text or "null" also reads as off).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "internal/repository/core/store.h"
#include "pkg/groupvoice/groupvoice.h"

namespace orvella::repository {

// The state; none while off. Throws NotFound for no such session and the parse error for a
// column that holds no State.
std::optional<groupvoice::State> GetSessionGroupVoice(Store& store, int64_t session_id);

// An active state is stored with its session_id set to the session (NotFound when no row
// changed); none or an inactive state turns group voice off. Both set the row's updated_at.
void SaveSessionGroupVoice(Store& store, int64_t session_id,
                           const std::optional<groupvoice::State>& state);

// The state when there is one and it matches the seat (State::MatchesSeat); errors as
// GetSessionGroupVoice.
std::optional<groupvoice::State> GetSessionGroupVoiceForSeat(Store& store, int64_t session_id,
                                                             std::string_view seat_no);

}  // namespace orvella::repository
