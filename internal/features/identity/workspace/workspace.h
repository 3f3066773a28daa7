// The signed-in staff user's workspace: the messages the system leaves for them and the change of
// their own password.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::identity {

struct WorkspaceDeps {
  repository::Store& store;
};

// Signed in, under /workspace: the messages (list, unread count, read, read all, delete) and
// POST /workspace/password.
void RegisterWorkspaceRows(middleware::RouteGroups& g, WorkspaceDeps deps);

}  // namespace orvella::features::identity
