// Rows of laboratory rooms and their seats (staff): the room list for every staff role, the rest
// for administrators.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterLabRows(middleware::RouteGroups& g, const Module<labhandler::Handler>& h) {
  using H = labhandler::Handler;

  g.exam_people.GET("/labs", Bind(h, &H::ListLabs), "list labs failed");
  // Monitor wall and stream health (every staff role).
  g.exam_people.GET("/labs/:id/monitor-wall", Bind(h, &H::GetMonitorWall), "list seats failed");
  g.exam_people.GET("/labs/:id/stream-health", Bind(h, &H::StreamHealth), "list seats failed");

  web::Group& a = g.admin;
  a.POST("/labs", Bind(h, &H::CreateLab), "create lab failed");
  a.GET("/labs/:id", Bind(h, &H::GetLab), "get lab failed");
  a.PUT("/labs/:id", Bind(h, &H::UpdateLab), "update lab failed");
  a.DELETE_("/labs/:id", Bind(h, &H::DeleteLab), "delete lab failed");
  a.GET("/labs/:id/seats", Bind(h, &H::ListSeats), "list seats failed");
  a.POST("/labs/:id/seats", Bind(h, &H::CreateSeat), "create seat failed, device_sn may duplicate");
  a.PUT("/labs/:id/seat-layout", Bind(h, &H::SaveSeatLayout), "save layout failed");
  a.PUT("/seats/:id", Bind(h, &H::UpdateSeat), "update seat failed, device_sn may duplicate");
  a.DELETE_("/seats/:id", Bind(h, &H::DeleteSeat), "delete seat failed");
  // Seat operations (allow-swap, clear-sn).
  a.POST("/seats/:id/allow-swap", Bind(h, &H::AllowSeatSwap), "allow swap failed");
  a.POST("/seats/:id/clear-sn", Bind(h, &H::ClearSeatSN), "clear sn failed");
  // Seat camera sources (video sources, previews, camera readiness).
  a.GET("/seats/:id/video-sources", Bind(h, &H::ListVideoSources), "list video sources failed");
  a.GET("/seats/:id/previews", Bind(h, &H::GetSeatPreviews), "lookup seat failed");
  a.GET("/seats/:id/camera-readiness", Bind(h, &H::GetSeatCameraReadiness),
        "readiness check failed");
  a.POST("/seats/:id/video-sources", Bind(h, &H::UpsertVideoSource), "save video source failed");
  a.DELETE_("/video-sources/:id", Bind(h, &H::DeleteVideoSource), "delete failed");
}

}  // namespace orvella::server
