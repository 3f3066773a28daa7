// Remediation of a class's weak curriculum node in one request: experiments assigned, states
// marked remedial, a quiz published and a lesson opened, as the request asks.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::learning {

struct RemediationDeps {
  repository::Store& store;
};

// POST /org/learning/assign-remediation (admin and teacher). School mode.
void RegisterRemediationRows(middleware::RouteGroups& g, RemediationDeps deps);

}  // namespace orvella::features::learning
