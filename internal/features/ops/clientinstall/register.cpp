/*
 * Puts the install report on the public group, which asks for no token.
 */
#include <memory>

#include "internal/features/ops/clientinstall/clientinstall.h"
#include "internal/features/ops/clientinstall/handler.h"

namespace orvella::features::ops {

void RegisterClientInstallRows(middleware::RouteGroups& g, ClientInstallDeps deps) {
  using H = clientinstall::Handler;
  using middleware::Bind;
  // One handler for all requests, because it owns the rate limiter; a handler per request would
  // start each count afresh.
  const auto h = std::make_shared<const H>(H{deps});
  g.pub.POST("/client/install", Bind(h, &H::Install), "save install failed");
}

}  // namespace orvella::features::ops
