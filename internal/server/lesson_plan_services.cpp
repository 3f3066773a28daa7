/*
 * Loads a lesson plan from the store by ID, has the media service enrich it and returns JSON;
 * DeviceLessonPlanMedia instead hands the payload straight to that service. Only NotFound becomes
 * an empty result, so other exceptions reach the caller.
 */
#include "internal/server/lesson_plan_services.h"

#include <exception>

#include "internal/lessonplanmedia/service.h"
#include "internal/repository/curriculum/lesson_plan.h"

namespace orvella::server {

std::optional<web::ojson> LessonPlanMediaAdapter::Enrich(int64_t lesson_plan_id) {
  try {
    return lessonplanmedia::ToJSON(media_.Enrich(repository::GetLessonPlan(store_, lesson_plan_id)));
  } catch (const repository::NotFound&) {
    return std::nullopt;
  }
}

std::optional<web::ojson> LessonPlanMediaAdapter::SectionByOrder(int64_t lesson_plan_id, int order) {
  // Orders count from 1, so 0 or -1 gives none without a store read.
  if (order < 1) return std::nullopt;
  try {
    std::optional<lessonplanmedia::Section> s =
        media_.SectionByOrder(repository::GetLessonPlan(store_, lesson_plan_id), order);
    if (!s) return std::nullopt;
    return lessonplanmedia::ToJSON(*s);
  } catch (const repository::NotFound&) {
    return std::nullopt;
  }
}

void DeviceLessonPlanMedia::AttachActiveSession(web::ojson& payload,
                                                const repository::Session& session) {
  media_.AttachActiveSession(payload, session);
}

}  // namespace orvella::server
