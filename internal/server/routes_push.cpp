// Rows of the terminals' push channel: the websocket (the terminal is checked inside, no staff
// chain) and the push statistics for administrators.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterPushRows(CommonGroups& g, SchoolGroups& s, const Routes& r) {
  const push::Handler& h = r.handlers.push;
  g.pub.GET("/device/ws", Bind(h, &push::Handler::DeviceWS));
  s.admin.GET("/push/stats", Bind(h, &push::Handler::Stats));
}

}  // namespace orvella::server
