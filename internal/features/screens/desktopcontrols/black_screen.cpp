// The black screen: the teacher blanks the addressed terminals of a running session with a
// message, or releases them. Nothing is stored; only connected terminals are told.
#include <string>
#include <vector>

#include "internal/features/screens/desktopcontrols/handler.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::features::screens::desktopcontrols {

namespace {
constexpr char kBlackScreenDefaultMessage[] = "请安静听讲";
}  // namespace

void Handler::PutBlackScreen(web::Context& c) const {
  bool enabled = false;
  std::vector<std::string> requested;
  std::string message;
  web::Binder b(c);
  b.Bool("enabled", enabled);
  b.Texts("target_seat_nos", requested);
  b.Text("message", message);
  if (!b.Ok()) return b.Fail();

  const repository::Session s = lessonkit::RequireSession(store, c, {.running = true});

  const std::vector<std::string> targets = text::NormalizeSeatNos(requested);
  c.SetFailText("list devices failed");
  const std::vector<repository::SessionDevice> addressed =
      lessonkit::AddressedTerminals(repository::ListSessionDevices(store, s.id), targets);

  message = text::TrimSpace(message);
  if (enabled && message.empty()) message = kBlackScreenDefaultMessage;
  const web::ojson payload{{"command", enabled ? "black_screen" : "unlock_screen"},
                           {"message", message}};
  int sent = 0;
  for (const repository::SessionDevice& d : addressed) {
    if (push.SendDeviceCommand(d.device_id, payload)) ++sent;
  }
  lessonkit::AppendEventFromRequest(
      store, c, s.id, enabled ? "black_screen_on" : "black_screen_off",
      web::ojson{{"targets", static_cast<int64_t>(targets.size())}, {"sent", sent}});
  c.JSON(200, web::ojson{{"enabled", enabled},
                         {"sent", sent},
                         {"total", static_cast<int64_t>(addressed.size())}});
}

}  // namespace orvella::features::screens::desktopcontrols
