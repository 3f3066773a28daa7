// What this node handed down and heard back, for administrators, in both modes: the downlink
// audit with its counts and stuck publications, and the operations summaries of the children.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::sync {

struct DownlinksDeps {
  repository::Store& store;
};

// Administrators: GET /sync/downlink-audit, GET /sync/node-summaries.
void RegisterDownlinksRows(middleware::RouteGroups& g, DownlinksDeps deps);

}  // namespace orvella::features::sync
