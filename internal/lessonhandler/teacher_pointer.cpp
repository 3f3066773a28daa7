// The teacher's pointer: a marker position the room's terminals draw over the shared view, saved
// whole while the session runs and pushed to the room.
#include <chrono>
#include <cmath>

#include "internal/lessonhandler/common.h"
#include "internal/lessonhandler/lessonhandler.h"
#include "internal/repository/screens/teacher_pointer.h"
#include "internal/repository/sessions/session.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::lessonhandler {

double ClampPointerCoord(double v) {
  if (!std::isfinite(v) || v < 0) return 0;
  return v > 1 ? 1 : v;
}

void Handler::GetTeacherPointer(web::Context& c) const {
  c.SetFailText("get failed");
  c.JSON(200, repository::ToJSON(repository::GetSessionTeacherPointer(store, web::PathInt(c))));
}

void Handler::PutTeacherPointer(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  repository::TeacherPointer p;
  web::Binder b(c);
  b.Bool("active", p.active);
  b.Double("x", p.x);
  b.Double("y", p.y);
  b.Bool("visible", p.visible);
  if (!b.Ok()) return b.Fail();

  const repository::Session s = detail::ReadSession(store, c, "get session failed");
  if (s.status != repository::kSessionRunning) throw web::HttpError(409, "session is not running");

  p.session_id = id;
  p.x = ClampPointerCoord(p.x);
  p.y = ClampPointerCoord(p.y);
  if (!p.active) p.visible = false;
  p.updated_at = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  c.SetFailText("save failed");
  repository::SaveSessionTeacherPointer(store, id, p);

  const web::ojson doc = repository::ToJSON(p);
  detail::FollowUp("push teacher pointer", id, [&] { push.LessonTeacherPointer(s.lab_id, doc); });
  c.JSON(200, doc);
}

}  // namespace orvella::lessonhandler
