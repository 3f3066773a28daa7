// The push channel's endpoints (pushchannel.h): the terminals' websocket "/api/v1/device/ws" and
// the push statistics. A terminal proves itself with its device ID and token (headers or query),
// must be bound to a seat of a lab, and is then filed in the hub under that lab and seat. It
// receives "connected" first, then its session's "session.sync" when it takes part in a running
// session, then whatever is pushed to it. What it sends is only keep-alive: each message refreshes
// its presence and an envelope of type "ping" is answered with "pong".
#pragma once

#include <string>

#include "internal/features/terminals/pushchannel/pushchannel.h"
#include "platform/web/web.h"

namespace orvella::features::terminals::pushchannel {

// The payload of "connected".
struct ConnectedPayload {
  std::string device_id;
  int64_t lab_id = 0;
  std::string seat_no;
};
web::ojson ToJSON(const ConnectedPayload& p);

// Refusals before the upgrade.
inline constexpr char kMissingDeviceCredentials[] = "missing device credentials";
inline constexpr char kNotRegistered[] = "not_registered";
inline constexpr char kLookupDeviceFailed[] = "lookup device failed";
inline constexpr char kDeviceDisabled[] = "device_disabled";
inline constexpr char kInvalidToken[] = "invalid_token";
inline constexpr char kDeviceNotBoundToLab[] = "device not bound to lab";

struct DeviceCredentials {
  std::string device_id;
  std::string token;
};
// The device ID: "X-Device-ID" trimmed, else the query's "device_id" trimmed. The token: the
// trimmed "Authorization" header without a leading "Bearer " (exactly so, not trimmed again),
// else the whole trimmed header; when that gives nothing, the query's "token" trimmed.
DeviceCredentials ParseCredentials(const web::Request& req);

// The connection's limits and timers.
web::WebSocketOptions ConnectionOptions();

struct Handler : PushChannelDeps {
  // GET /api/v1/device/ws.
  void DeviceWS(web::Context& c) const;
  // GET /api/v1/push/stats: the hub's Stats.
  void Stats(web::Context& c) const;
};

}  // namespace orvella::features::terminals::pushchannel
