#include <memory>

#include "internal/features/labs/terminaladmin/handler.h"
#include "internal/features/labs/terminaladmin/terminaladmin.h"

namespace orvella::features::labs {

void RegisterTerminalAdminRows(middleware::RouteGroups& g, TerminalAdminDeps deps) {
  using H = terminaladmin::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.exam_people.GET("/labs/:id/device-inventory", Bind(h, &H::ListLabInventory),
                    "list inventory failed");
  g.admin.POST("/devices/bandwidth-test", Bind(h, &H::TriggerBandwidthTest), "queue failed");

  // Terminal administration (staff).
  web::Group& a = g.admin;
  a.GET("/devices", Bind(h, &H::ListDevices), "list devices failed");
  a.POST("/devices/batch-command", Bind(h, &H::BatchCommand), "batch command failed");
  a.POST("/devices/:id/disable", Bind(h, &H::DisableDevice), "disable failed");
  a.POST("/devices/:id/enable", Bind(h, &H::EnableDevice), "enable failed");
}

}  // namespace orvella::features::labs
