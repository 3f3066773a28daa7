// Lesson plan navigation: the teacher moves the session's current section of its lesson plan.
#pragma once

#include "internal/middleware/route_groups.h"
#include "internal/services/experiments/experimentmedia/service.h"
#include "internal/services/lessons/planmedia/service.h"
#include "internal/services/media/mediaserver/streams.h"
#include "internal/services/media/push/pusher.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::lessons {

// What plan navigation uses; a section's video goes onto the display wall, hence the wall's
// services.
struct PlanSectionDeps {
  repository::Store& store;
  push::Pusher& push;                                        // the section to the room
  const lessonplanmedia::PlanMedia& plan_media;              // the plan's sections
  media::Streams& media;                                     // the wall's stream links
  const experimentmedia::ExperimentMedia& experiment_media;  // the wall's default video
};

// Teachers: POST /lessons/:id/lesson-plan-section.
void RegisterPlanSectionRows(middleware::RouteGroups& g, PlanSectionDeps deps);

}  // namespace orvella::features::lessons
