// Live share, the display wall, replay to terminals and wall courseware: what the teacher puts on
// the students' terminals and on the room's wall display. The teacher console's rows and the
// terminal's row of the feature.
#pragma once

#include "internal/middleware/route_groups.h"
#include "internal/services/experiments/experimentmedia/service.h"
#include "internal/services/lessons/planmedia/service.h"
#include "internal/services/media/mediaserver/streams.h"
#include "internal/services/media/push/pusher.h"
#include "internal/services/media/uploads/service.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::screens {

struct LiveShareDeps {
  repository::Store& store;
  media::Streams& media;                                     // stream links, teacher streams
  push::Pusher& push;                                        // shares, wall and courseware
  const upload::Uploads& upload;                             // a replayed recording's link
  const lessonplanmedia::PlanMedia& plan_media;              // the wall's default video
  const experimentmedia::ExperimentMedia& experiment_media;  // the wall's default video
};

// The rows of the teacher console (lesson readers read, teachers write) and of the terminal (the
// usual terminal guard).
void RegisterLiveShareRows(middleware::RouteGroups& g, LiveShareDeps deps);

}  // namespace orvella::features::screens
