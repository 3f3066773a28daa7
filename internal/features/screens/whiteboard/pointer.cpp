// The teacher's pointer: a marker position the room's terminals draw over the shared view, saved
// whole while the session runs and pushed to the room; a terminal reads it back while it is
// active.
#include <chrono>
#include <cmath>
#include <optional>

#include "internal/features/screens/whiteboard/handler.h"
#include "internal/middleware/terminal.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/labs/device.h"
#include "internal/repository/screens/teacher_pointer.h"
#include "internal/repository/sessions/session.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::screens::whiteboard {

// The finite test is needed because NaN compares false with both bounds and would pass through
// unchanged. NaN, -0.2 and even plus infinity give 0, 1.7 gives 1, and 0.4 stays.
double ClampPointerCoord(double v) {
  if (!std::isfinite(v) || v < 0) return 0;
  return v > 1 ? 1 : v;
}

// Returns the pointer whether or not it is active, unlike TerminalPointer, and does not ask for a
// running session.
void Handler::GetPointer(web::Context& c) const {
  c.SetFailText("get failed");
  c.JSON(200,
         repository::ToJSON(repository::GetSessionTeacherPointer(deps.store, web::PathInt(c))));
}

// Starts from a fresh TeacherPointer, so a field left out of the body falls back to its default
// and not to the value saved before.
void Handler::PutPointer(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  repository::TeacherPointer p;
  web::Binder b(c);
  b.Bool("active", p.active);
  b.Double("x", p.x);
  b.Double("y", p.y);
  b.Bool("visible", p.visible);
  if (!b.Ok()) return b.Fail();

  const repository::Session s = lessonkit::RequireSession(deps.store, c, {.running = true});

  p.session_id = id;
  p.x = ClampPointerCoord(p.x);
  p.y = ClampPointerCoord(p.y);
  // An inactive pointer is stored hidden: active false with visible true is saved as visible
  // false.
  if (!p.active) p.visible = false;
  p.updated_at = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  c.SetFailText("save failed");
  repository::SaveSessionTeacherPointer(deps.store, id, p);

  // Built after clamping and used for both the push and the reply, so the room and the teacher get
  // the same values.
  const web::ojson doc = repository::ToJSON(p);
  lessonkit::FollowUp("push teacher pointer", id,
                      [&] { deps.push.LessonTeacherPointer(s.lab_id, doc); });
  c.JSON(200, doc);
}

void Handler::TerminalPointer(web::Context& c) const {
  const repository::ClientDevice& dev = middleware::Terminal(c);
  const std::optional<repository::SessionWithDevice> active =
      lessonkit::FindActiveSession(deps.store, c, dev.device_id);
  if (!active) {
    c.JSON(200, web::ojson{{"item", nullptr}});
    return;
  }
  c.SetFailText("load failed");
  repository::TeacherPointer p;
  try {
    p = repository::GetSessionTeacherPointer(deps.store, active->session.id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(500, "load failed");  // the session went away in between
  }
  // Tests active, not visible: an active but hidden pointer is still returned, with its visible
  // flag false.
  c.JSON(200, web::ojson{{"item", p.active ? repository::ToJSON(p) : web::ojson(nullptr)}});
}

}  // namespace orvella::features::screens::whiteboard
