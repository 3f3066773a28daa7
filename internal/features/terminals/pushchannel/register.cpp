#include <memory>

#include "internal/features/terminals/pushchannel/handler.h"
#include "internal/features/terminals/pushchannel/pushchannel.h"

namespace orvella::features::terminals {

void RegisterPushChannelRows(middleware::RouteGroups& g, PushChannelDeps deps) {
  using H = pushchannel::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  // The websocket checks the terminal itself: its credentials may come in the query, and its
  // refusals are its own (handler.h).
  g.terminal_open.GET("/device/ws", Bind(h, &H::DeviceWS));
  g.admin.GET("/push/stats", Bind(h, &H::Stats));
}

}  // namespace orvella::features::terminals
