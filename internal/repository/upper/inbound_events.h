// The envelopes children push (sync_inbound_events), kept once per child and event id.
#pragma once

#include <cstdint>
#include <string>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// Keeps the envelope (JSON text) unless the child's event id is stored already: the first copy
// stays.
void SaveInboundEvent(Store& store, int64_t school_id, const std::string& event_id,
                      const std::string& event_type, const std::string& envelope_json);

}  // namespace orvella::repository
