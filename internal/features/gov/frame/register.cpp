/*
 * Puts the profile and dashboard endpoints behind the oversight route group, with one shared
 * handler whose store reference must stay valid while the routes are in use.
 */
#include <memory>

#include "internal/features/gov/frame/frame.h"
#include "internal/features/gov/frame/handler.h"

namespace orvella::features::gov {

void RegisterFrameRows(middleware::RouteGroups& g, FrameDeps deps) {
  using H = frame::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.gov.GET("/gov/profile", Bind(h, &H::Profile), "读取节点资料失败");
  g.gov.PUT("/gov/profile", Bind(h, &H::SaveProfile), "保存失败");
  g.gov.GET("/gov/dashboard", Bind(h, &H::Dashboard), "统计失败");
}

}  // namespace orvella::features::gov
