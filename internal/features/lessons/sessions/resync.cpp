// Resync, a command of a running session that acts only through the push channel: it sends
// chosen terminals their session state (and the current lesson-plan section) again.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/features/lessons/sessions/handler.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::features::lessons::sessions {

namespace {

// The session must be running.
void RequireRunning(const repository::Session& s) {
  if (s.status != "running") throw web::HttpError(409, "session not running");
}

}  // namespace

void Handler::ResyncDevices(web::Context& c) const {
  const repository::Session s = lessonkit::ReadSession(store, c, "get session failed");
  RequireRunning(s);

  std::vector<std::string> device_ids;
  web::Binder b(c);
  b.Texts("device_ids", device_ids).Required().Min(1);
  if (!b.Ok()) return b.Fail();

  c.SetFailText("list seats failed");
  std::set<std::string> members;
  for (const auto& d : repository::ListSessionDevices(store, s.id)) {
    if (!d.device_id.empty()) members.insert(d.device_id);
  }

  // The current section, read once for every terminal: none when the plan cannot be read, null
  // when the order is past the plan's sections.
  std::optional<web::ojson> section;
  if (s.lesson_plan_id && s.lesson_plan_section_order > 0) {
    lessonkit::FollowUp("lesson plan", s.id, [&] {
      if (!plan_media.Enrich(*s.lesson_plan_id)) return;
      std::optional<web::ojson> at =
          plan_media.SectionByOrder(*s.lesson_plan_id, s.lesson_plan_section_order);
      section = at ? std::move(*at) : web::ojson(nullptr);
    });
  }

  int sent = 0;
  for (const std::string& id : device_ids) {
    if (id.empty() || !members.contains(id)) continue;
    push.SyncDeviceSession(id);
    if (section) push.LessonPlanSectionToDevice(id, s, *section);
    lessonkit::AppendEventFromRequest(store, c, s.id, repository::session_event::kDeviceResynced,
                                      web::ojson{{"device_id", id}});
    ++sent;
  }
  c.JSON(
      200,
      web::ojson{{"ok", true}, {"sent", sent}, {"total", static_cast<int64_t>(device_ids.size())}});
}

}  // namespace orvella::features::lessons::sessions
