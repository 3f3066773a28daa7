// The lifecycle status of an experiment, read alone where a caller decides by it (access to an
// experiment's stored media) and needs nothing else of the record.
#pragma once

#include <cstdint>
#include <string>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// Experiment statuses.
inline constexpr char kExperimentDraft[] = "draft";
inline constexpr char kExperimentEnabled[] = "enabled";
inline constexpr char kExperimentDisabled[] = "disabled";

// The experiment's status; one read by primary key. Throws NotFound.
std::string GetExperimentStatus(Store& store, int64_t id);

}  // namespace orvella::repository
