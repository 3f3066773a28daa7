// The engine's two metrics views: GET /metrics, seven gauges in the Prometheus text format for a
// scraper (behind the setup gate), and GET /api/internal/console-metrics, the last 24 hours'
// usage with a health summary for the maker's central console, for the bearer of the console
// token alone (auth.console_metrics_token; none configured refuses every request).
#pragma once

#include <string>

#include "internal/middleware/route_groups.h"
#include "internal/repository/core/store.h"

namespace orvella::storage {
class Clients;
}
namespace orvella::media {
class Streams;
}
namespace orvella::online {
class Tracker;
}

namespace orvella::features::ops {

struct MetricsDeps {
  repository::Store& store;
  const std::string& mode;      // "school" or "upper"
  storage::Clients& clients;    // the health summary's storage checks
  const media::Streams& media;  // and the media server's
  online::Tracker& online;      // terminals online
  std::string console_token;    // trimmed; empty refuses every console request
};

// The engine: GET /metrics and GET /api/internal/console-metrics.
void RegisterMetricsRows(middleware::RouteGroups& g, MetricsDeps deps);

}  // namespace orvella::features::ops
