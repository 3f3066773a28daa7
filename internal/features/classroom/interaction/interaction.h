// Hand raises and flowers: a terminal raises or withdraws its hand in the running lesson and reads
// whether it is raised; the teacher lists the raised hands, marks them handled or ignored, and
// awards flowers to a seat's terminal with the seat's running total.
#pragma once

#include "internal/middleware/route_groups.h"
#include "internal/services/media/push/pusher.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::classroom {

struct InteractionDeps {
  repository::Store& store;
  push::Pusher& push;  // hand raises to the room, flowers to the seat's terminal
};

// The teacher rows under /lessons/:id (hand-raises, flowers) and the terminal rows under
// /device/hand-raise.
void RegisterInteractionRows(middleware::RouteGroups& g, InteractionDeps deps);

}  // namespace orvella::features::classroom
