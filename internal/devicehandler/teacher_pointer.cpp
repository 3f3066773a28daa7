// The teacher's pointer as a terminal reads it back: the pointer of its running session while it
// is active.
#include <optional>

#include "internal/devicehandler/devicehandler.h"
#include "internal/middleware/terminal.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/labs/device.h"
#include "internal/repository/screens/teacher_pointer.h"
#include "internal/repository/sessions/session.h"
#include "platform/web/errors.h"

namespace orvella::devicehandler {

void Handler::LatestTeacherPointer(web::Context& c) const {
  const repository::ClientDevice& dev = middleware::Terminal(c);
  const std::optional<repository::SessionWithDevice> active = FindActiveSession(c, dev.device_id);
  if (!active) {
    c.JSON(200, web::ojson{{"item", nullptr}});
    return;
  }
  c.SetFailText("load failed");
  repository::TeacherPointer p;
  try {
    p = repository::GetSessionTeacherPointer(store, active->session.id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(500, "load failed");  // the session went away in between
  }
  c.JSON(200, web::ojson{{"item", p.active ? repository::ToJSON(p) : web::ojson(nullptr)}});
}

}  // namespace orvella::devicehandler
