// Camera readiness of one seat against an experiment: which of the experiment's required camera
// roles the seat has a usable source for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct SeatCameraReadiness {
  int64_t seat_id = 0;
  std::string seat_no;
  std::string device_id;  // a terminal active on the seat; "" when none
  int configured = 0;     // required roles with an enabled source that passes the validity rule
  int required = 0;       // the experiment's required roles
  bool complete = false;  // no required role is missing
  std::vector<std::string> missing_roles;  // in the order of the requirement
};

// Throws NotFound for a missing seat or experiment; the required roles come from
// seatcamera::ParseRequirements of the experiment's document.
SeatCameraReadiness GetSeatCameraReadiness(Store& store, int64_t seat_id, int64_t experiment_id);

}  // namespace orvella::repository
