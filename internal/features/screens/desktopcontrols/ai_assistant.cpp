// The AI assistant switch of the room's terminals: one session-wide flag (NULL reads as on),
// pushed to each addressed terminal.
#include <string>
#include <vector>

#include "internal/features/screens/desktopcontrols/handler.h"
#include "internal/repository/screens/terminal_controls.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::features::screens::desktopcontrols {

void Handler::PutAiAssistant(web::Context& c) const {
  bool enabled = false;
  std::vector<std::string> targets;
  web::Binder b(c);
  b.Bool("enabled", enabled);
  b.Texts("target_seat_nos", targets);
  if (!b.Ok()) return b.Fail();

  const repository::Session s = lessonkit::RequireSession(store, c, {.running = true});

  c.SetFailText("update failed");
  repository::SetSessionAiAssistant(store, s.id, enabled);
  c.SetFailText("list devices failed");
  const std::vector<repository::SessionDevice> addressed = lessonkit::AddressedTerminals(
      repository::ListSessionDevices(store, s.id), text::NormalizeSeatNos(targets));

  const web::ojson payload{{"enabled", enabled}};
  int sent = 0;
  for (const repository::SessionDevice& d : addressed) {
    if (push.LessonAiAssistant(d.device_id, payload)) ++sent;
  }
  c.JSON(200, web::ojson{{"enabled", enabled},
                         {"sent", sent},
                         {"total", static_cast<int64_t>(addressed.size())}});
}

void Handler::GetAiAssistantStatus(web::Context& c) const {
  const repository::Session s = lessonkit::ReadSession(store, c);
  c.JSON(200, web::ojson{{"enabled", s.ai_assistant_enabled}});
}

}  // namespace orvella::features::screens::desktopcontrols
