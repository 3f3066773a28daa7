/*
 * Binds both metrics views to the engine itself, not to a route group.
 */
#include <memory>

#include "internal/features/ops/metrics/handler.h"
#include "internal/features/ops/metrics/metrics.h"

namespace orvella::features::ops {

void RegisterMetricsRows(middleware::RouteGroups& g, MetricsDeps deps) {
  using H = metrics::Handler;
  using middleware::Bind;
  // The handler's copy of deps holds references, apart from the console token, so the objects
  // behind them must outlive the routes.
  const auto h = std::make_shared<const H>(H{deps});
  g.engine.GET("/metrics", Bind(h, &H::Prometheus));
  g.engine.GET("/api/internal/console-metrics", Bind(h, &H::ConsoleMetrics),
               "metrics query failed");
}

}  // namespace orvella::features::ops
