// The teacher's screen: publishing and recording the teacher's screen, and the teacher demo (the
// teacher stream shared to the room's terminals and recorded). The teacher console's rows of the
// feature.
#pragma once

#include "internal/middleware/route_groups.h"
#include "internal/services/experiments/experimentmedia/service.h"
#include "internal/services/lessons/planmedia/service.h"
#include "internal/services/lessons/sessionfiles/service.h"
#include "internal/services/media/mediaserver/streams.h"
#include "internal/services/media/push/pusher.h"
#include "internal/services/media/recorder/recorder.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::screens {

struct TeacherScreenDeps {
  repository::Store& store;
  media::Streams& media;                                     // the teacher's streams
  push::Pusher& push;                                        // the share and the wall
  recorder::Recordings& recorder;                            // teacher screen recordings
  const lessonmedia::LessonMedia& lesson_media;              // recordings kept as assets
  const lessonplanmedia::PlanMedia& plan_media;              // the wall's default video
  const experimentmedia::ExperimentMedia& experiment_media;  // the wall's default video
};

// The rows of the teacher console (lesson readers read, teachers write).
void RegisterTeacherScreenRows(middleware::RouteGroups& g, TeacherScreenDeps deps);

}  // namespace orvella::features::screens
