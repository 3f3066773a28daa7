// The staff's terminal pages: the registry with presence, streaming and running session of each
// terminal; switching one terminal off and on; a command to several terminals; the bandwidth test
// asked of terminals; a room's terminals with their telemetry. School mode.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::online {
class Tracker;
}
namespace orvella::push {
class Pusher;
}

namespace orvella::features::labs {

struct TerminalAdminDeps {
  repository::Store& store;
  online::Tracker& online;  // presence and the bandwidth flags
  push::Pusher& push;       // commands, and the disconnect of a disabled terminal
};

// GET /labs/:id/device-inventory (every staff role); GET /devices, POST /devices/batch-command,
// /devices/:id/{disable,enable}, /devices/bandwidth-test (administrators).
void RegisterTerminalAdminRows(middleware::RouteGroups& g, TerminalAdminDeps deps);

}  // namespace orvella::features::labs
