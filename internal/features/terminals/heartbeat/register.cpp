#include <memory>

#include "internal/features/terminals/heartbeat/handler.h"
#include "internal/features/terminals/heartbeat/heartbeat.h"

namespace orvella::features::terminals {

void RegisterHeartbeatRows(middleware::RouteGroups& g, HeartbeatDeps deps) {
  using H = heartbeat::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  // Heartbeat and bandwidth test; the terminal guard runs before each row of the groups, in the
  // group's refusal form (none for the payload).
  g.terminal_token.POST("/device/heartbeat", Bind(h, &H::Heartbeat), "update heartbeat failed");
  g.terminal_open.GET("/device/bandwidth-test/payload", Bind(h, &H::BandwidthTestPayload));
  g.terminal.POST("/device/bandwidth-test/report", Bind(h, &H::ReportBandwidth), "save failed");
}

}  // namespace orvella::features::terminals
