#include <memory>

#include "internal/features/screens/desktopcontrols/desktopcontrols.h"
#include "internal/features/screens/desktopcontrols/handler.h"

namespace orvella::features::screens {

void RegisterDesktopControlsRows(middleware::RouteGroups& g, DesktopControlsDeps deps) {
  using H = desktopcontrols::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& write = g.teachers;

  // Desktop watch.
  write.PUT("/lessons/:id/desktop-watch/request", Bind(h, &H::PutDesktopWatchRequest),
            "list devices failed");
  write.GET("/lessons/:id/desktop-watch/snapshots", Bind(h, &H::GetDesktopSnapshots),
            "list failed");
  // Terminal controls.
  write.PUT("/lessons/:id/ai-assistant", Bind(h, &H::PutAiAssistant), "update failed");
  write.GET("/lessons/:id/ai-assistant", Bind(h, &H::GetAiAssistantStatus), "get session failed");
  write.PUT("/lessons/:id/black-screen", Bind(h, &H::PutBlackScreen), "list devices failed");

  // The terminal's desktop picture.
  g.terminal.POST("/device/desktop-snapshot/complete", Bind(h, &H::CompleteDesktopSnapshot),
                  "save snapshot failed");
}

}  // namespace orvella::features::screens
