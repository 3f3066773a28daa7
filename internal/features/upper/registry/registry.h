// The administrators' side of the child registry: the join code children register with, and the
// retired key reset. Upper mode.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::upper {

struct RegistryDeps {
  repository::Store& store;
};

// Administrators: GET and PUT /upper/sync-join-code, POST /upper/schools/:id/reset-key (410).
void RegisterRegistryRows(middleware::RouteGroups& g, RegistryDeps deps);

}  // namespace orvella::features::upper
