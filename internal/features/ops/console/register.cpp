/*
 * Binds the console handler's methods to admin routes, each with its own failure text; the server
 * folder listing is not registered at all when the mode is "upper".
 */
#include <memory>

#include "internal/features/ops/console/console.h"
#include "internal/features/ops/console/handler.h"

namespace orvella::features::ops {

void RegisterConsoleRows(middleware::RouteGroups& g, ConsoleDeps deps) {
  using H = console::Handler;
  using middleware::Bind;
  // Held by shared_ptr because the bound routes are used after this function has returned.
  const auto h = std::make_shared<const H>(H{deps});
  g.admin.GET("/ops/summary", Bind(h, &H::Summary), "stats failed");
  g.admin.GET("/ops/logs", Bind(h, &H::RecentLogs), "logs failed");
  g.admin.POST("/ops/outbox/:id/retry", Bind(h, &H::RetryOutbox), "retry failed");
  g.admin.GET("/ops/system-monitor", Bind(h, &H::SystemMonitor), "system monitor failed");
  if (deps.mode != "upper")
    g.admin.GET("/ops/fs/dirs", Bind(h, &H::ListServerDirs), "无法访问该路径");
}

}  // namespace orvella::features::ops
