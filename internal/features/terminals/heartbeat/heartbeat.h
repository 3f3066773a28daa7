// The terminal's heartbeat (presence, telemetry, the upload policy, a pending bandwidth test and
// the active-session payload) and the bandwidth test it runs. School mode.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::online {
class Tracker;
}
namespace orvella::upload {
class Uploads;
}
namespace orvella::terminalkit {
struct SessionPayload;
}

namespace orvella::features::terminals {

struct HeartbeatDeps {
  repository::Store& store;
  online::Tracker& online;                             // presence and the bandwidth flag
  const upload::Uploads& upload;                       // the upload policy
  const terminalkit::SessionPayload& session_payload;  // the active-session payload
};

// POST /device/heartbeat (token form), GET /device/bandwidth-test/payload (no credentials),
// POST /device/bandwidth-test/report (usual form).
void RegisterHeartbeatRows(middleware::RouteGroups& g, HeartbeatDeps deps);

}  // namespace orvella::features::terminals
