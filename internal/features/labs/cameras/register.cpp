#include <memory>

#include "internal/features/labs/cameras/cameras.h"
#include "internal/features/labs/cameras/handler.h"

namespace orvella::features::labs {

void RegisterCamerasRows(middleware::RouteGroups& g, CamerasDeps deps) {
  using H = cameras::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});

  // Monitor wall and stream health (every staff role).
  g.exam_people.GET("/labs/:id/monitor-wall", Bind(h, &H::GetMonitorWall), "list seats failed");
  g.exam_people.GET("/labs/:id/stream-health", Bind(h, &H::StreamHealth), "list seats failed");

  // Seat camera sources (video sources, previews, camera readiness).
  web::Group& a = g.admin;
  a.GET("/seats/:id/video-sources", Bind(h, &H::ListVideoSources), "list video sources failed");
  a.GET("/seats/:id/previews", Bind(h, &H::GetSeatPreviews), "lookup seat failed");
  a.GET("/seats/:id/camera-readiness", Bind(h, &H::GetSeatCameraReadiness),
        "readiness check failed");
  a.POST("/seats/:id/video-sources", Bind(h, &H::UpsertVideoSource), "save video source failed");
  a.DELETE_("/video-sources/:id", Bind(h, &H::DeleteVideoSource), "delete failed");
}

}  // namespace orvella::features::labs
