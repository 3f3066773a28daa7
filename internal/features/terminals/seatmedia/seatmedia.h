// Terminal media: stored objects served to terminals through this server (the media proxy), a
// seat's cameras and the camera sources its terminal found, the streams a terminal announces
// before it publishes them, and the teacher desktop's publishing of its screen.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::s3 {
class Client;
}
namespace orvella::media {
class Streams;
}
namespace orvella::push {
class Pusher;
}
namespace orvella::recorder {
class Recordings;
}
namespace orvella::config {
struct Config;
}
namespace orvella::middleware {
class TeacherCheck;
}

namespace orvella::features::terminals {

struct SeatMediaDeps {
  repository::Store& store;
  const s3::Client& minio;                  // the objects the proxy streams
  media::Streams& media;                    // previews, push slots, seat reconciles
  push::Pusher& push;                       // "resync_media" after a camera source change
  recorder::Recordings& recorder;           // recordings of announced streams
  const config::Config& cfg;                // the terminal stream mode
  middleware::TeacherCheck& teacher_check;  // the teacher desktop's account
};

// GET /device/media/object, /device/seat-cameras, POST /device/video-sources (strict form);
// POST /device/stream/register (token form); POST /device/teacher-desktop/publish and /stop
// (open: the teacher's credentials are read before the terminal is checked).
void RegisterSeatMediaRows(middleware::RouteGroups& g, SeatMediaDeps deps);

}  // namespace orvella::features::terminals
