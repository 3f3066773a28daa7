// Lesson plan section navigation: the teacher moves the session's current section to a given
// section, the next or the previous one; terminals follow through a push, and a section with a
// video is put on the room's display wall.
#include <optional>
#include <string>

#include "internal/features/lessons/plansection/handler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/curriculum/lesson_plan.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/services/exams/sessionlifecycle/lifecycle.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "internal/services/screens/displaywall/displaywall.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::features::lessons::plansection {

using lessonkit::FollowUp;

namespace {

// The target position of a move from `current` among `n` sections.
int TargetSection(const std::optional<std::string>& action, const std::optional<int64_t>& order,
                  int current, int n) {
  // A non-empty action wins over a section order sent with it, and an empty one counts as absent.
  // With "next" and order 1 at section 3 of 5 the target is 4.
  if (action && !action->empty()) {
    if (*action == "next") {
      // A position of 0 or less means no section is open yet, so "next" opens the first. On the
      // last section it stays: 5 of 5 gives 5.
      if (current <= 0) return 1;
      return current < n ? current + 1 : current;
    }
    // Never goes below the first section: 3 gives 2, while 2, 1 and 0 all give 1.
    if (*action == "prev") return current < 2 ? 1 : current - 1;
    throw web::HttpError(400, "invalid action");
  }
  if (!order) throw web::HttpError(400, "section_order or action required");
  // Checked on the 64-bit value, so the cast below cannot cut off a large number.
  if (*order < 1 || *order > n) throw web::HttpError(400, "section_order out of range");
  return static_cast<int>(*order);
}

}  // namespace

void Handler::SetLessonPlanSection(web::Context& c) const {
  std::optional<int64_t> section_order;
  std::optional<std::string> action;
  web::Binder b(c);
  b.Int("section_order", section_order);
  b.Text("action", action);
  if (!b.Ok()) return b.Fail();

  // Saved because the plan read below sets its own failure text; it is put back before the section
  // is stored.
  const std::string route_text = c.FailText();
  const repository::Session s = lessonkit::ReadSession(store, c);
  if (!s.lesson_plan_id) throw web::HttpError(400, "session has no lesson plan");
  const int64_t plan_id = *s.lesson_plan_id;

  c.SetFailText("get lesson plan failed");
  try {
    (void)repository::GetLessonPlan(store, plan_id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(500, "get lesson plan failed");  // a plan deleted since
  }

  // The plan's sections as the media service resolves them.
  int n = 0;
  // The count stays 0 when there is no plan, no such key or no array, and all three end in the
  // same 400 below.
  if (std::optional<web::ojson> plan = plan_media.Enrich(plan_id)) {
    auto it = plan->find("sections_resolved");
    if (it != plan->end() && it->is_array()) n = static_cast<int>(it->size());
  }
  if (n == 0) throw web::HttpError(400, "lesson plan has no sections");

  const int current = s.lesson_plan_section_order;
  const int target = TargetSection(action, section_order, current, n);
  // The moves by action can still miss the plan if the stored position lies beyond its end: at 7
  // of 4 sections, "next" stays at 7 and "prev" gives 6, and both are refused here.
  if (target < 1 || target > n) throw web::HttpError(400, "section_order out of range");

  // Leaving a practice section ends the practice on the terminals first.
  if (current >= 1 && current <= n && target != current) {
    // Skipped when the target is the current section, so choosing section 3 again while on it
    // leaves its practice running.
    FollowUp("end practice", s.id, [&] {
      std::optional<web::ojson> cur = plan_media.SectionByOrder(plan_id, current);
      if (cur && cur->value("type", "") == "practice") push.EndPracticeInSession(s.id);
    });
  }

  c.SetFailText(route_text);
  repository::Session updated;
  try {
    // Stored before the push and the wall, so both work from the updated session; a refusal here
    // ends the request before either is touched.
    updated = repository::SetSessionLessonPlanSection(store, s.id, target);
  } catch (const repository::LessonPlanSectionError& e) {
    throw web::HttpError(400, e.what());
  } catch (const repository::LessonPlanNotFound& e) {
    throw web::HttpError(400, e.what());
  }

  // Stays empty if the lookup yields nothing; the push then carries null and the wall is left
  // alone.
  std::optional<web::ojson> section;
  FollowUp("lesson plan section", s.id,
           [&] { section = plan_media.SectionByOrder(plan_id, target); });

  web::ojson reply = sessionlifecycle::EnrichSessionResponse(plan_media, updated);
  push::PushStats st;
  FollowUp("push lesson plan section", s.id,
           [&] { st = push.LessonPlanSection(updated, section ? *section : web::ojson(nullptr)); });
  reply["push"] = web::ojson{{"sent", st.sent}, {"online", st.online}};

  if (section) {
    const std::string play_url = section->value("play_url", "");
    // A section without a play URL makes no call to the wall.
    if (!play_url.empty()) {
      std::string title = section->value("title", "");
      if (title.empty()) title = displaywall::kSectionVideoLabel;
      displaywall::Wall{.store = store,
                        .media = media,
                        .push = push,
                        .plan_media = plan_media,
                        .experiment_media = experiment_media}
          .SyncDisplayVideoSlot(updated, play_url, title);
    }
  }

  // Records the position reached and not the action asked for: "next" from 2 is logged as 3.
  lessonkit::AppendEventFromRequest(store, c, s.id, repository::session_event::kLessonPlanSection,
                                    web::ojson{{"section_order", target}});
  c.JSON(200, reply);
}

}  // namespace orvella::features::lessons::plansection
