// The learning record push as the learning store sees it: the two settings that switch it on,
// and the queueing of a class's push behind every new evidence line.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// Node settings in system_config (the link's other settings belong to internal/learninglrs).
inline constexpr const char* kLearningLRSEnabledKey = "learning_lrs_enabled";
inline constexpr const char* kLearningLRSEndpointKey = "learning_lrs_endpoint";

// Statements a push queued behind new evidence sends at most.
inline constexpr int kLearningEvidencePushLimit = 50;

// Whether a stored switch value turns the push on: "true" in any letter case, blanks around it
// ignored.
bool LearningLRSEnabledValue(std::string_view value);

// While the push is enabled and has an endpoint, queues the push of the class's statements
// (limit 50, the semester given) in the sync outbox. Best effort: a failed read counts as off,
// a failed write is logged; never throws.
void QueueLearningPush(Store& store, int64_t org_class_id, std::optional<int64_t> semester_id);

}  // namespace orvella::repository
