// Rows of the terminals' push channel: the websocket (the terminal is checked inside, no staff
// chain) and the push statistics for administrators.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterPushRows(middleware::RouteGroups& g, const Module<push::Handler>& h) {
  // The websocket checks the terminal itself: its credentials may come in the query, and its
  // refusals are its own (push/ws.h).
  g.terminal_open.GET("/device/ws", Bind(h, &push::Handler::DeviceWS));
  g.admin.GET("/push/stats", Bind(h, &push::Handler::Stats));
}

}  // namespace orvella::server
