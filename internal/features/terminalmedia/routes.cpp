/*
 * Spreads the terminals' media endpoints over the strict, token and open groups, which decide what
 * is checked before a handler runs. Moving a row to another group changes its checks even if the
 * path stays.
 */
#include <memory>

#include "internal/features/terminalmedia/handler.h"
#include "internal/features/terminalmedia/terminalmedia.h"

namespace orvella::features {

void RegisterTerminalMediaRows(middleware::RouteGroups& g, TerminalMediaDeps deps) {
  using terminalmedia::Handler;
  const auto h = std::make_shared<const Handler>(deps);
  // Wraps a const method as a route callback. The shared pointer is copied into it, keeping the
  // handler alive after registration returns.
  auto bind = [h](void (Handler::*method)(web::Context&) const) -> web::Handler {
    return [h, method](web::Context& c) { (h.get()->*method)(c); };
  };
  // Media objects, seat cameras, video sources and stream publishing.
  g.terminal_strict.GET("/device/media/object", bind(&Handler::StreamMediaObject),
                        "stream object failed");
  g.terminal_strict.GET("/device/seat-cameras", bind(&Handler::ListSeatCameras),
                        "lookup device failed");
  g.terminal_strict.POST("/device/video-sources", bind(&Handler::UpsertVideoSources),
                         "save video source failed");
  // Stream registration is the one row here in the terminal_token group.
  g.terminal_token.POST("/device/stream/register", bind(&Handler::RegisterStream),
                        "register stream failed");
  // The teacher's credentials are read from the body before the terminal is checked.
  g.terminal_open.POST("/device/teacher-desktop/publish",
                       bind(&Handler::PrepareTeacherDesktopPublish),
                       "teacher desktop publish failed");
  g.terminal_open.POST("/device/teacher-desktop/stop", bind(&Handler::StopTeacherDesktopPublish),
                       "teacher desktop stop failed");
}

}  // namespace orvella::features
