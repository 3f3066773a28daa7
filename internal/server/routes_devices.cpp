// Rows of the terminal API under /api/v1/device (public group: each endpoint checks the terminal
// itself) and of the staff's terminal administration.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterDeviceRows(CommonGroups& g, SchoolGroups& s, const Routes& r) {
  const auto& h = r.handlers.devices;
  using H = devicehandler::Handler;
  web::Group& p = g.pub;

  // Registration lists, registration, connect and verify.
  p.GET("/device/labs", Bind(h, &H::ListLabsForRegister), "list labs failed");
  p.GET("/device/labs/:id/seats", Bind(h, &H::ListSeatsForRegister), "list seats failed");

  // Heartbeat and bandwidth test.
  p.POST("/device/heartbeat", Bind(h, &H::Heartbeat), "update heartbeat failed");
  p.GET("/device/bandwidth-test/payload", Bind(h, &H::BandwidthTestPayload));
  p.POST("/device/bandwidth-test/report", Bind(h, &H::ReportBandwidth), "save failed");
  s.exam_people.GET("/labs/:id/device-inventory", Bind(h, &H::ListLabInventory),
                    "list inventory failed");
  s.admin.POST("/devices/bandwidth-test", Bind(h, &H::TriggerBandwidthTest), "queue failed");

  // Current session.
  p.GET("/device/session", Bind(h, &H::CurrentSession), "lookup session failed");

  // Media objects, seat cameras, video sources and stream publishing.

  // Terminal administration (staff).
}

}  // namespace orvella::server
