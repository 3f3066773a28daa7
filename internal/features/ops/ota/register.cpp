/*
 * Binds the update-release endpoints of one shared handler, with the terminals' manifest in the
 * public group and the other rows in the administrators' group.
 */
#include <memory>

#include "internal/features/ops/ota/handler.h"
#include "internal/features/ops/ota/ota.h"

namespace orvella::features::ops {

void RegisterOtaRows(middleware::RouteGroups& g, OtaDeps deps) {
  using H = ota::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  // The bound method fixes the component, and the request has no say in it, so this public row can
  // only name the terminals' release.
  g.pub.GET("/device/ota/manifest", Bind(h, &H::TerminalManifest), "manifest failed");
  g.admin.GET("/ota/manifest", Bind(h, &H::ServerManifest), "manifest failed");
  g.admin.GET("/ota/releases", Bind(h, &H::ListReleases), "list failed");
  g.admin.POST("/ota/upload/init", Bind(h, &H::InitUpload), "presign failed");
  g.admin.POST("/ota/upload/complete", Bind(h, &H::CompleteUpload), "publish failed");
  g.admin.POST("/ota/publish", Bind(h, &H::Publish), "publish failed");
  g.admin.POST("/ota/releases/:id/set-current", Bind(h, &H::SetCurrent), "set current failed");
}

}  // namespace orvella::features::ops
