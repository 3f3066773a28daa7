// Lesson plans under /api/v1/lesson-plans (school mode, teachers): drafts written, published,
// copied and deleted, section video upload slots, and a lesson session opened from a published
// plan.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::lessonplanmedia {
class PlanMedia;
}

namespace orvella::features::curriculum {

struct LessonPlansDeps {
  repository::Store& store;
  // The plans' sections with their play addresses, and the section video uploads.
  const lessonplanmedia::PlanMedia& media;
};

// Teachers: GET and POST /lesson-plans, GET, PUT and DELETE /lesson-plans/:id, POST
// /lesson-plans/:id/{publish,copy,sections/media/upload/init,create-session}.
void RegisterLessonPlansRows(middleware::RouteGroups& g, LessonPlansDeps deps);

}  // namespace orvella::features::curriculum
