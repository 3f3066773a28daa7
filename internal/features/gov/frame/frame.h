// The oversight module's frame: the node's oversight profile and the dashboard over the module.
// Both modes.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::gov {

struct FrameDeps {
  repository::Store& store;
};

// Oversight staff: GET and PUT /gov/profile, GET /gov/dashboard.
void RegisterFrameRows(middleware::RouteGroups& g, FrameDeps deps);

}  // namespace orvella::features::gov
