// The teacher's screen and the room's terminals under the teacher's hand: publishing and
// recording the teacher's screen, the teacher demo (the teacher stream shared and recorded),
// desktop watch (pictures of the terminals' desktops), the black screen and the AI-assistant
// switch. The teacher console's rows and the terminal's row of the feature.
#pragma once

#include "internal/experimentmedia/service.h"
#include "internal/lessonmedia/service.h"
#include "internal/lessonplanmedia/service.h"
#include "internal/media/streams.h"
#include "internal/middleware/route_groups.h"
#include "internal/push/pusher.h"
#include "internal/recorder/recorder.h"
#include "internal/upload/service.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::s3 {
class Client;
}

namespace orvella::features {

struct TeacherScreenDeps {
  repository::Store& store;
  media::Streams& media;                                     // the teacher's streams
  push::Pusher& push;                                        // commands, the share, the wall
  recorder::Recordings& recorder;                            // teacher screen recordings
  const upload::Uploads& upload;                             // desktop pictures' links
  const lessonmedia::LessonMedia& lesson_media;              // recordings kept as assets
  const lessonplanmedia::PlanMedia& plan_media;              // the wall's default video
  const experimentmedia::ExperimentMedia& experiment_media;  // the wall's default video
  const s3::Client& minio;                                   // a desktop picture's stored size
};

// The rows of the teacher console (lesson readers read, teachers write) and of the terminal (the
// usual terminal guard).
void RegisterTeacherScreenRows(middleware::RouteGroups& g, TeacherScreenDeps deps);

}  // namespace orvella::features
