// A child node's registration with this node: its join code, its rate limits, and the sync and
// pull tokens it receives. Both modes: an upper node registers schools and lower upper nodes.
#pragma once

#include <string>

#include "internal/middleware/route_groups.h"

namespace orvella::nodesync {
class OpsRefresh;
}
namespace orvella::repository {
struct Store;
}

namespace orvella::features::sync {

struct RegistrationDeps {
  repository::Store& store;
  // This node's summary at its own upper node, refreshed once a child has registered.
  nodesync::OpsRefresh& ops_refresh;
  // Seals the pull token at rest (auth.jwt_secret), as the learning pull opens it.
  const std::string& seal_secret;
  // sync.allow_loopback_callbacks: a callback address on this machine or its link is taken.
  bool allow_local_callbacks = false;
};

// The public group (no staff token; passes the setup gate): POST /sync/school-register.
void RegisterRegistrationRows(middleware::RouteGroups& g, RegistrationDeps deps);

}  // namespace orvella::features::sync
