// The staff's terminal page endpoints (terminaladmin.h).
#pragma once

#include "internal/features/labs/terminaladmin/terminaladmin.h"
#include "platform/web/web.h"

namespace orvella::features::labs::terminaladmin {

struct Handler : TerminalAdminDeps {
  // ---- Terminal administration (admin.cpp)
  // GET /api/v1/devices
  void ListDevices(web::Context& c) const;
  // POST /api/v1/devices/:id/disable
  void DisableDevice(web::Context& c) const;
  // POST /api/v1/devices/:id/enable
  void EnableDevice(web::Context& c) const;
  // POST /api/v1/devices/batch-command
  void BatchCommand(web::Context& c) const;

  // ---- Bandwidth test and a room's terminals (inventory.cpp)
  // POST /api/v1/devices/bandwidth-test
  void TriggerBandwidthTest(web::Context& c) const;
  // GET /api/v1/labs/:id/device-inventory
  void ListLabInventory(web::Context& c) const;
};

}  // namespace orvella::features::labs::terminaladmin
