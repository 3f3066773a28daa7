// Laboratory rooms and their seats (staff): the room list for every staff role; the rooms, the
// seats, their layout and two repairs of one seat (allow swap, clear serial) for administrators.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::online {
class Tracker;
}
namespace orvella::push {
class Pusher;
}

namespace orvella::features::labs {

struct RoomsDeps {
  repository::Store& store;
  online::Tracker& online;  // the presence of each seat's terminal
  push::Pusher& push;       // a seat's freed terminals are disconnected
};

// GET /labs (every staff role); POST /labs, GET|PUT|DELETE /labs/:id, GET|POST /labs/:id/seats,
// PUT /labs/:id/seat-layout, PUT|DELETE /seats/:id, POST /seats/:id/{allow-swap,clear-sn}
// (administrators). School mode.
void RegisterRoomsRows(middleware::RouteGroups& g, RoomsDeps deps);

}  // namespace orvella::features::labs
