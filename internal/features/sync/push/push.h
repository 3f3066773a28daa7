// The event intake: a child node pushes one event at a time (finished sessions with their
// submissions, operations summaries, device figures, exam analytics and exam progress); each
// envelope is kept once per child and event id and its payload stored by its type. Both modes.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::nodesync {
class OpsRefresh;
class UpperSync;
}  // namespace orvella::nodesync
namespace orvella::repository {
struct Store;
}

namespace orvella::features::sync {

struct PushDeps {
  repository::Store& store;
  // The relay of finished sessions to this node's own upper node.
  nodesync::UpperSync& upper_sync;
  // This node's summary at its own upper node, refreshed after a child's summary.
  nodesync::OpsRefresh& ops_refresh;
};

// The public group (the child's sync token checked by the row; passes the setup gate):
// POST /sync/push.
void RegisterPushRows(middleware::RouteGroups& g, PushDeps deps);

}  // namespace orvella::features::sync
