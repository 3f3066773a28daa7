// The camera settings of one experiment: its camera requirements document and its microscope
// eyepiece flag, as the seat camera checks read them.
#pragma once

#include <cstdint>
#include <string>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct ExperimentCameraSetup {
  int64_t experiment_id = 0;
  std::string camera_requirements_json;  // raw JSON text; "" when none is stored (the defaults)
  bool eyepiece_enabled = false;
};

// Throws NotFound when there is no experiment of that ID, whatever its status.
ExperimentCameraSetup GetExperimentCameraSetup(Store& store, int64_t experiment_id);

}  // namespace orvella::repository
