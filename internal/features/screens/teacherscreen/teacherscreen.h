// The teacher's screen: publishing and recording the teacher's screen, and the teacher demo (the
// teacher stream shared to the room's terminals and recorded). The teacher console's rows of the
// feature.
#pragma once

#include "internal/experimentmedia/service.h"
#include "internal/lessonmedia/service.h"
#include "internal/lessonplanmedia/service.h"
#include "internal/media/streams.h"
#include "internal/middleware/route_groups.h"
#include "internal/push/pusher.h"
#include "internal/recorder/recorder.h"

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
