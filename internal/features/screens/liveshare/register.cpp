#include <memory>

#include "internal/features/screens/liveshare/handler.h"
#include "internal/features/screens/liveshare/liveshare.h"

namespace orvella::features::screens {

void RegisterLiveShareRows(middleware::RouteGroups& g, LiveShareDeps deps) {
  using H = liveshare::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& read = g.lesson_readers;
  web::Group& write = g.teachers;

  // Live share and replay to terminals.
  read.GET("/lessons/:id/live-share", Bind(h, &H::GetLiveShare), "get failed");
  write.PUT("/lessons/:id/live-share", Bind(h, &H::PutLiveShare), "update failed");
  write.POST("/lessons/:id/replay-to-terminals", Bind(h, &H::ReplayToTerminals), "replay failed");
  // Display wall and wall courseware.
  read.GET("/lessons/:id/display-state", Bind(h, &H::GetDisplayState), "display state failed");
  write.PUT("/lessons/:id/display-state", Bind(h, &H::PutDisplayState),
            "save display state failed");
  write.POST("/lessons/:id/display-sync-video", Bind(h, &H::SyncDisplayVideo),
             "get session failed");
  read.GET("/lessons/:id/wall-courseware", Bind(h, &H::GetWallCourseware), "get failed");
  write.PUT("/lessons/:id/wall-courseware", Bind(h, &H::PutWallCourseware), "save failed");

  // The terminal's view of the share.
  g.terminal.GET("/device/live-share", Bind(h, &H::LatestLiveShare), "load failed");
}

}  // namespace orvella::features::screens
