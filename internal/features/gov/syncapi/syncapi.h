// The oversight exchange's node-facing rows: what a node serves its children (publications,
// checked by the child's sync token) and its upper node (single records and the learning
// dashboard by the pull token, decisions by the child's sync token, and the pull token's
// replacement by the join code). Both modes.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::gov {

struct SyncAPIDeps {
  repository::Store& store;
};

// Nodes: GET /sync/gov/{publications,decisions,detail}, GET /sync/learning/dashboard,
// POST /sync/learning/pull-token.
void RegisterSyncAPIRows(middleware::RouteGroups& g, SyncAPIDeps deps);

}  // namespace orvella::features::gov
