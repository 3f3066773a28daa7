// The heartbeat and bandwidth test endpoints (heartbeat.h).
#pragma once

#include "internal/features/terminals/heartbeat/heartbeat.h"
#include "platform/web/web.h"

namespace orvella::features::terminals::heartbeat {

struct Handler : HeartbeatDeps {
  // POST /api/v1/device/heartbeat
  void Heartbeat(web::Context& c) const;
  // GET /api/v1/device/bandwidth-test/payload, no credentials
  void BandwidthTestPayload(web::Context& c) const;
  // POST /api/v1/device/bandwidth-test/report
  void ReportBandwidth(web::Context& c) const;
};

}  // namespace orvella::features::terminals::heartbeat
