/*
 * Builds one shared handler from the dependencies and binds the content clear to its admin POST
 * route, with "clear failed" as the failure text.
 */
#include <memory>

#include "internal/features/ops/contentclear/contentclear.h"
#include "internal/features/ops/contentclear/handler.h"

namespace orvella::features::ops {

void RegisterContentClearRows(middleware::RouteGroups& g, ContentClearDeps deps) {
  using H = contentclear::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.admin.POST("/ops/content-pack/clear", Bind(h, &H::Clear), "clear failed");
}

}  // namespace orvella::features::ops
