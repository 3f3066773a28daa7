// A school's exam task's admission mode (how candidates come to their seats) and its school
// participations.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::examday {

struct AdmissionDeps {
  repository::Store& store;
};

// Exam managers set the mode and keep the participations.
void RegisterAdmissionRows(middleware::RouteGroups& g, AdmissionDeps deps);

}  // namespace orvella::features::examday
