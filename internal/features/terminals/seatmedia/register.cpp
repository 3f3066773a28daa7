#include <memory>

#include "internal/features/terminals/seatmedia/handler.h"
#include "internal/features/terminals/seatmedia/seatmedia.h"

namespace orvella::features::terminals {

void RegisterSeatMediaRows(middleware::RouteGroups& g, SeatMediaDeps deps) {
  using middleware::Bind;
  using H = seatmedia::Handler;
  const auto h = std::make_shared<const H>(deps);
  // The terminal guard runs before each row of these groups, in the group's refusal form.
  web::Group& strict = g.terminal_strict;
  web::Group& token = g.terminal_token;
  // No credentials asked by the group.
  web::Group& open = g.terminal_open;

  // Media objects, seat cameras, video sources and stream publishing.
  strict.GET("/device/media/object", Bind(h, &H::StreamMediaObject), "stream object failed");
  strict.GET("/device/seat-cameras", Bind(h, &H::ListSeatCameras), "lookup device failed");
  strict.POST("/device/video-sources", Bind(h, &H::UpsertVideoSources), "save video source failed");
  token.POST("/device/stream/register", Bind(h, &H::RegisterStream), "register stream failed");
  // The teacher's credentials are read from the body before the terminal is checked.
  open.POST("/device/teacher-desktop/publish", Bind(h, &H::PrepareTeacherDesktopPublish),
            "teacher desktop publish failed");
  open.POST("/device/teacher-desktop/stop", Bind(h, &H::StopTeacherDesktopPublish),
            "teacher desktop stop failed");
}

}  // namespace orvella::features::terminals
