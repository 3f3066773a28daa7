// The endpoints of desktop watch, the black screen and the AI-assistant switch, on one record
// made once by RegisterDesktopControlsRows.
#pragma once

#include "internal/features/screens/desktopcontrols/desktopcontrols.h"
#include "platform/web/web.h"

namespace orvella::features::screens::desktopcontrols {

struct Handler : DesktopControlsDeps {
  // ---- Desktop watch (desktop_watch.cpp)
  // PUT /api/v1/lessons/:id/desktop-watch/request {"target_seat_nos"}
  void PutDesktopWatchRequest(web::Context& c) const;
  // GET /api/v1/lessons/:id/desktop-watch/snapshots
  void GetDesktopSnapshots(web::Context& c) const;
  // POST /api/v1/device/desktop-snapshot/complete {"upload_id", "request_id"}, the terminal's
  void CompleteDesktopSnapshot(web::Context& c) const;

  // ---- Terminal controls (black_screen.cpp, ai_assistant.cpp)
  // PUT /api/v1/lessons/:id/black-screen {"enabled", "target_seat_nos", "message"}
  void PutBlackScreen(web::Context& c) const;
  // PUT /api/v1/lessons/:id/ai-assistant {"enabled", "target_seat_nos"}
  void PutAiAssistant(web::Context& c) const;
  // GET /api/v1/lessons/:id/ai-assistant
  void GetAiAssistantStatus(web::Context& c) const;
};

}  // namespace orvella::features::screens::desktopcontrols
