// Seat cameras (staff): a room's monitor wall and stream health for every staff role; the camera
// sources of a seat, its previews and its camera readiness for administrators.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::online {
class Tracker;
}
namespace orvella::media {
class Streams;
}
namespace orvella::push {
class Pusher;
}

namespace orvella::features::labs {

struct CamerasDeps {
  repository::Store& store;
  online::Tracker& online;  // the presence of each seat's terminal
  media::Streams& media;    // previews, reconciles and the media server's stream list
  push::Pusher& push;       // "resync_media" after a change of a seat's sources
};

// GET /labs/:id/{monitor-wall,stream-health} (every staff role); GET|POST
// /seats/:id/video-sources, GET /seats/:id/{previews,camera-readiness}, DELETE
// /video-sources/:id (administrators). School mode.
void RegisterCamerasRows(middleware::RouteGroups& g, CamerasDeps deps);

}  // namespace orvella::features::labs
