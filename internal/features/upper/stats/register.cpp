/*
 * Puts the statistics endpoints on the upper viewers' routes.
 */
#include <memory>

#include "internal/features/upper/stats/handler.h"
#include "internal/features/upper/stats/stats.h"

namespace orvella::features::upper {

void RegisterStatsRows(middleware::RouteGroups& g, StatsDeps deps) {
  using H = stats::Handler;
  using middleware::Bind;
  // The handler copies deps, which holds a reference: the store must outlive the handler that
  // these rows share.
  const auto h = std::make_shared<const H>(H{deps});
  g.upper_viewers.GET("/upper/stats", Bind(h, &H::Stats), "stats failed");
  g.upper_viewers.GET("/upper/stats/detail", Bind(h, &H::StatsDetail), "stats failed");
  g.upper_viewers.GET("/upper/stats/export.csv", Bind(h, &H::ExportStatsCSV), "export failed");
}

}  // namespace orvella::features::upper
