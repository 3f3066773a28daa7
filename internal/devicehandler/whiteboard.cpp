// The whiteboard on the terminal: the board of its running session meant for its seat.
#include <optional>
#include <string>

#include "internal/devicehandler/devicehandler.h"
#include "internal/middleware/terminal.h"
#include "internal/repository/screens/session_whiteboard.h"
#include "internal/repository/sessions/session.h"
#include "pkg/whiteboard/whiteboard.h"
#include "platform/web/errors.h"

namespace orvella::devicehandler {

void Handler::LatestWhiteboard(web::Context& c) const {
  const repository::ClientDevice& dev = middleware::Terminal(c);
  const std::optional<repository::SessionWithDevice> active = FindActiveSession(c, dev.device_id);
  if (!active) return c.JSON(200, web::ojson{{"item", nullptr}});
  // The seat of the terminal's row in the session, else of its registration.
  const std::string seat = !active->device.seat_no.empty() ? active->device.seat_no : dev.seat_no;
  c.SetFailText("load failed");
  const std::optional<whiteboard::State> board =
      repository::GetSessionWhiteboardForSeat(store, active->session.id, seat);
  if (!board || !board->active) return c.JSON(200, web::ojson{{"item", nullptr}});
  c.JSON(200, web::ojson{{"item", whiteboard::ToJSON(*board)}});
}

}  // namespace orvella::devicehandler
