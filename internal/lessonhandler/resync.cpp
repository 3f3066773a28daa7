// Two commands of a running session that act only through the push channel: resync sends chosen
// terminals their session state (and the current lesson-plan section) again; end practice tells
// every terminal of the session to leave its practice activity.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/lessonhandler/common.h"
#include "internal/lessonhandler/lessonhandler.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::lessonhandler {

namespace {

// The session must be running.
void RequireRunning(const repository::Session& s) {
  if (s.status != "running") throw web::HttpError(409, "session not running");
}

}  // namespace

void Handler::ResyncDevices(web::Context& c) const {
  const repository::Session s = detail::ReadSession(store, c, "get session failed");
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
    detail::FollowUp("lesson plan", s.id, [&] {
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
    AppendEventFromRequest(c, s.id, repository::session_event::kDeviceResynced,
                           web::ojson{{"device_id", id}});
    ++sent;
  }
  c.JSON(200, web::ojson{{"ok", true},
                         {"sent", sent},
                         {"total", static_cast<int64_t>(device_ids.size())}});
}

void Handler::EndPractice(web::Context& c) const {
  const repository::Session s = detail::ReadSession(store, c, "get session failed");
  RequireRunning(s);
  c.SetFailText("end practice failed");
  const PushStats r = push.EndPracticeInSession(s.id);
  AppendEventFromRequest(c, s.id, repository::session_event::kPracticeEndedBatch,
                         web::ojson{{"sent", r.sent}, {"total", r.online}});
  c.JSON(200, web::ojson{{"ok", true}, {"sent", r.sent}, {"total", r.online}});
}

}  // namespace orvella::lessonhandler
