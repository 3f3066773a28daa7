#include <memory>

#include "internal/features/core/health/handler.h"
#include "internal/features/core/health/health.h"

namespace orvella::features::core {

void RegisterHealthRows(middleware::RouteGroups& g, HealthDeps deps) {
  using H = health::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.engine.GET("/health", Bind(h, &H::Health));
  // Info reads nothing but the configuration: it answers even while every worker is busy.
  g.engine.Inline("GET", "/api/v1/info", Bind(h, &H::Info));
  g.pub.GET("/health", Bind(h, &H::Health));
}

}  // namespace orvella::features::core
