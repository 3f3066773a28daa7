// The terminals' push channel: the websocket "/api/v1/device/ws" (the terminal is checked inside,
// no staff chain) and the push statistics for administrators. School mode.
#pragma once

#include <string>

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::online {
class Tracker;
}
namespace orvella::push {
class Hub;
class Notifier;
}  // namespace orvella::push

namespace orvella::features::terminals {

struct PushChannelDeps {
  push::Hub& hub;                         // the open connections
  push::Notifier& push;                   // the terminal's "session.sync" on connect
  repository::Store& store;               // the terminal's record
  online::Tracker& online;                // presence, refreshed by every message
  const std::string& cloud_token_secret;  // the key of cloud-issued terminal tokens
};

// GET /device/ws (no credentials asked by the group: its refusals are its own), GET /push/stats
// (administrators).
void RegisterPushChannelRows(middleware::RouteGroups& g, PushChannelDeps deps);

}  // namespace orvella::features::terminals
