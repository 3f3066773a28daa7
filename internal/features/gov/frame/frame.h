// The oversight module's frame: the node's oversight profile. Both modes.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::gov {

struct FrameDeps {
  repository::Store& store;
};

// Oversight staff: GET and PUT /gov/profile.
void RegisterFrameRows(middleware::RouteGroups& g, FrameDeps deps);

}  // namespace orvella::features::gov
