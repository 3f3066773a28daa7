// The whiteboard and the teacher's pointer of a session: the global board and the boards of
// teaching groups, saved whole by the teacher and read back by the terminals each is meant for,
// and the pointer the room's terminals draw over the shared view. The teacher console's rows and
// the terminal's rows of the feature.
#pragma once

#include "internal/middleware/route_groups.h"
#include "internal/services/media/push/pusher.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::screens {

struct WhiteboardDeps {
  repository::Store& store;
  push::Pusher& push;  // boards and the pointer to the room
};

// The rows of the teacher console (lesson readers read, teachers write) and of the terminal (the
// usual terminal guard).
void RegisterWhiteboardRows(middleware::RouteGroups& g, WhiteboardDeps deps);

}  // namespace orvella::features::screens
