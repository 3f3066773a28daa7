/*
 * Binds the event intake to the public route group and attaches the shared sync body rule.
 */
#include <memory>

#include "internal/features/sync/push/handler.h"
#include "internal/features/sync/push/push.h"
#include "internal/services/sync/downlink/synckit.h"

namespace orvella::features::sync {

void RegisterPushRows(middleware::RouteGroups& g, PushDeps deps) {
  using H = push::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.pub.POST("/sync/push", Bind(h, &H::Push), "save event failed");
  // Names the same method and path as the row above; change them together.
  g.pub.Body("POST", "/sync/push", synckit::kSyncBodyRule);
}

}  // namespace orvella::features::sync
