// Health and info: the state of the storage clients and the media server, and the server's name,
// version and mode.
#pragma once

#include <string>

#include "internal/middleware/route_groups.h"
#include "internal/services/media/mediaserver/streams.h"

namespace orvella::storage {
class Clients;
}

namespace orvella::features::core {

struct HealthDeps {
  storage::Clients& clients;    // PostgreSQL, Redis and the object store, pinged
  std::string mode;             // "school" or "upper"
  std::string public_url;       // the server's public address, shown by info
  const media::Streams& media;  // the media server, pinged through the stream service
};

// The engine: GET /health and GET /api/v1/info (inline); the public group: GET /api/v1/health.
void RegisterHealthRows(middleware::RouteGroups& g, HealthDeps deps);

}  // namespace orvella::features::core
