// The row of the public read of a shared courseware (both modes, no login).
#include <memory>

#include "internal/features/science/shares/handler.h"
#include "internal/features/science/shares/shares.h"

namespace orvella::features::science {

void RegisterSharesRows(middleware::RouteGroups& g, SharesDeps deps) {
  using H = shares::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});

  g.pub.GET("/public/courseware-shares/:token", Bind(h, &H::PublicShare), "load failed");
}

}  // namespace orvella::features::science
