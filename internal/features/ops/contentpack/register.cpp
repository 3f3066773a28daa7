/*
 * Binds the content pack's export, import and job lookup to admin routes, all three on one shared
 * handler and each with its own failure text.
 */
#include <memory>

#include "internal/features/ops/contentpack/contentpack.h"
#include "internal/features/ops/contentpack/handler.h"

namespace orvella::features::ops {

void RegisterContentPackRows(middleware::RouteGroups& g, ContentPackDeps deps) {
  using H = contentpack::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.admin.POST("/ops/content-pack/export", Bind(h, &H::Export), "export failed");
  g.admin.POST("/ops/content-pack/import", Bind(h, &H::Import), "import failed");
  g.admin.GET("/ops/content-pack/jobs/:id", Bind(h, &H::Job), "job failed");
}

}  // namespace orvella::features::ops
