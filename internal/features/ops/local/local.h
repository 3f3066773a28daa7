// The loopback API of the operator's desktop shell on the server's own machine: the overview of
// the node (rooms and terminals of a school, child schools of an upper node), the removal of a
// child school on an upper node, and a school's link to its upper node. No staff token: every row
// answers only requests that come from this machine (web::IsLocalRequest), and the setup gate
// lets "/api/v1/local" through before the first-run setup is done.
#pragma once

#include <string>

#include "internal/middleware/route_groups.h"
#include "internal/repository/core/store.h"

namespace orvella::nodesync {
class OpsRefresh;
class Service;
}  // namespace orvella::nodesync
namespace orvella::online {
class Tracker;
}
namespace orvella::push {
class Hub;
}
namespace orvella::ratelimit {
class LoginGuard;
}

namespace orvella::features::ops {

struct LocalDeps {
  repository::Store& store;
  const std::string& mode;            // "school" or "upper"
  online::Tracker& online;            // presence, for the online count
  push::Hub& hub;                     // the push channel's connections
  nodesync::Service& sync;            // the upper link of a school
  nodesync::OpsRefresh& ops_refresh;  // this node's summary upward, coalesced
  // The staff login's wrong-attempt limits, which the administrator's password of a child's
  // removal goes through as well.
  ratelimit::LoginGuard& login_guard;
};

// Public group, both modes: GET /local/overview; upper mode: DELETE /local/schools/:id; school
// mode: GET and PUT /local/upper-link, POST /local/upper-link/register and .../probe.
void RegisterLocalRows(middleware::RouteGroups& g, LocalDeps deps);

}  // namespace orvella::features::ops
