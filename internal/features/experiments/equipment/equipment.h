// The equipment catalogue (school mode): every staff reader lists and reads it, teachers and
// administrators keep it.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::experiments {

struct EquipmentDeps {
  repository::Store& store;
};

// GET /equipment, /equipment/:id (catalogue readers); POST /equipment, PUT|DELETE /equipment/:id
// (teachers).
void RegisterEquipmentRows(middleware::RouteGroups& g, EquipmentDeps deps);

}  // namespace orvella::features::experiments
