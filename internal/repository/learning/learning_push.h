// The learning record push as the learning store sees it: the two settings that switch it on,
// and the queueing of a class's push behind every new evidence line.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// Node settings in system_config (the link's other settings belong to
// internal/services/learning/xapi).
inline constexpr const char* kLearningLRSEnabledKey = "learning_lrs_enabled";
inline constexpr const char* kLearningLRSEndpointKey = "learning_lrs_endpoint";

// Whether a stored switch value turns the push on: "true" in any letter case, blanks around it
// ignored.
bool LearningLRSEnabledValue(std::string_view value);

// While the push is enabled and has an endpoint, queues the push of every statement of the class
// that the record store has not taken (no semester, no limit) in the sync outbox, unless one is
// queued already. Best effort: a failed read counts as off, a failed write is logged; never
// throws.
void QueueLearningPush(Store& store, int64_t org_class_id);

}  // namespace orvella::repository
