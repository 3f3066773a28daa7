// The terminal's current session: the session record, its active-session payload and the
// session's experiment with its media as proxy URLs. School mode.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::experimentmedia {
class ExperimentMedia;
}
namespace orvella::terminalkit {
struct SessionPayload;
}

namespace orvella::features::terminals {

struct SessionDeps {
  repository::Store& store;
  const experimentmedia::ExperimentMedia& exp_media;   // the session's experiment block
  const terminalkit::SessionPayload& session_payload;  // the active-session payload
};

// GET /device/session (the usual terminal guard).
void RegisterSessionRows(middleware::RouteGroups& g, SessionDeps deps);

}  // namespace orvella::features::terminals
