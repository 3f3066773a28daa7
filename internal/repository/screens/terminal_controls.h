// The session-wide AI assistant switch of the room's terminals (sessions.ai_assistant_enabled,
// NULL read as on by the session record).
#pragma once

#include <cstdint>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// Stores the switch for the whole session and touches it. Throws NotFound when no session has the
// ID.
void SetSessionAiAssistant(Store& store, int64_t session_id, bool enabled);

}  // namespace orvella::repository
