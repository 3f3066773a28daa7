// The proctor's rooms of a school's exam tasks: the proctor room (seats, presence, previews,
// photos, the live grading still open), the rooms a proctor may open for a slot, the reopen of a
// room's exam, and the proctor's own proctored groups and slots.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::candidatemedia {
class Photos;
}
namespace orvella::online {
class Tracker;
}
namespace orvella::media {
class Streams;
}
namespace orvella::recorder {
class Recordings;
}
namespace orvella::grading {
class LiveGrading;
}

namespace orvella::features::examday {

struct ProctorRoomDeps {
  repository::Store& store;
  candidatemedia::Photos& photos;               // the candidates' photo addresses
  online::Tracker& online;                      // the room's terminal presence
  media::Streams& streams;                      // the seats' previews and a practical room's ingest
  recorder::Recordings& recordings;             // a running room's recordings
  orvella::grading::LiveGrading& live_grading;  // the room's count of unfinished live grading
};

// Proctor roles: the room, the venues, the reopen, their own proctored groups and slots.
void RegisterProctorRoomRows(middleware::RouteGroups& g, ProctorRoomDeps deps);

}  // namespace orvella::features::examday
