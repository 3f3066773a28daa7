/*
 * Binds the status, save and upper-node registration endpoints to administrator routes through one
 * shared const handler, whose deps hold the sync service by reference, so that service must
 * outlive the routes.
 */
#include <memory>

#include "internal/features/sync/settings/handler.h"
#include "internal/features/sync/settings/settings.h"

namespace orvella::features::sync {

void RegisterSettingsRows(middleware::RouteGroups& g, SettingsDeps deps) {
  using H = settings::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.admin.GET("/sync/status", Bind(h, &H::Status), "status failed");
  g.admin.PUT("/sync/config", Bind(h, &H::SaveConfig), "save config failed");
  g.admin.POST("/sync/register-to-upper", Bind(h, &H::RegisterToUpper), "register failed");
}

}  // namespace orvella::features::sync
