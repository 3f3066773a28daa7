// Rows of the terminal API under /api/v1/device, on the terminal groups whose guard is the
// terminal middleware in the endpoint's refusal form, and of the staff's terminal administration.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterDeviceRows(middleware::RouteGroups& g, const Module<devicehandler::Handler>& h) {
  using H = devicehandler::Handler;
  // The terminal guard runs before each row of these groups, in the group's refusal form.
  web::Group& t = g.terminal;
  web::Group& token = g.terminal_token;
  // No credentials asked.
  web::Group& open = g.terminal_open;

  // Registration lists, registration, connect and verify.
  open.GET("/device/labs", Bind(h, &H::ListLabsForRegister), "list labs failed");
  open.GET("/device/labs/:id/seats", Bind(h, &H::ListSeatsForRegister), "list seats failed");
  open.POST("/device/register", Bind(h, &H::Register), "register device failed");
  open.POST("/device/register-by-seat", Bind(h, &H::RegisterBySeat), "register device failed");
  open.POST("/device/connect", Bind(h, &H::Connect), "register device failed");
  open.POST("/device/verify", Bind(h, &H::Verify), "verify failed");

  // Heartbeat and bandwidth test.
  token.POST("/device/heartbeat", Bind(h, &H::Heartbeat), "update heartbeat failed");
  open.GET("/device/bandwidth-test/payload", Bind(h, &H::BandwidthTestPayload));
  t.POST("/device/bandwidth-test/report", Bind(h, &H::ReportBandwidth), "save failed");
  g.exam_people.GET("/labs/:id/device-inventory", Bind(h, &H::ListLabInventory),
                    "list inventory failed");
  g.admin.POST("/devices/bandwidth-test", Bind(h, &H::TriggerBandwidthTest), "queue failed");

  // Current session.
  t.GET("/device/session", Bind(h, &H::CurrentSession), "lookup session failed");



  // Terminal administration (staff).
  web::Group& a = g.admin;
  a.GET("/devices", Bind(h, &H::ListDevices), "list devices failed");
  a.POST("/devices/batch-command", Bind(h, &H::BatchCommand), "batch command failed");
  a.POST("/devices/:id/disable", Bind(h, &H::DisableDevice), "disable failed");
  a.POST("/devices/:id/enable", Bind(h, &H::EnableDevice), "enable failed");
}

}  // namespace orvella::server
