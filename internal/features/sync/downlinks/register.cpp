#include <memory>

#include "internal/features/sync/downlinks/downlinks.h"
#include "internal/features/sync/downlinks/handler.h"

namespace orvella::features::sync {

void RegisterDownlinksRows(middleware::RouteGroups& g, DownlinksDeps deps) {
  using H = downlinks::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.admin.GET("/sync/downlink-audit", Bind(h, &H::ListAudit), "list failed");
  g.admin.GET("/sync/node-summaries", Bind(h, &H::ListNodeSummaries), "list failed");
}

}  // namespace orvella::features::sync
