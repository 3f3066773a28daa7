// The client apps' installation reports (the student app on an own device, a laboratory
// terminal's app): one row per installation in the roster's install registry, and the sync
// service told that the device figures changed.
#pragma once

#include "internal/middleware/route_groups.h"
#include "internal/repository/core/store.h"

namespace orvella::nodesync {
class Service;
}

namespace orvella::features::ops {

struct ClientInstallDeps {
  repository::Store& store;
  nodesync::Service& sync;
};

// School mode, no token (the setup gate lets it through): POST /client/install.
void RegisterClientInstallRows(middleware::RouteGroups& g, ClientInstallDeps deps);

}  // namespace orvella::features::ops
