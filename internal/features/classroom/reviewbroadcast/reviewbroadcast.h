// Review broadcasts of a session: the teacher puts one piece of work in front of the room (a
// title, a comment and optionally a submission of the session with its answer card and video)
// and lists the session's broadcasts; a terminal reads the latest broadcast of its session with
// links made for it.
#pragma once

#include "internal/middleware/route_groups.h"
#include "internal/services/media/push/pusher.h"
#include "internal/services/media/uploads/service.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::classroom {

struct ReviewBroadcastDeps {
  repository::Store& store;
  push::Pusher& push;             // the broadcast to the room's terminals
  const upload::Uploads& upload;  // links to the work shown
};

// The teacher rows under /lessons/:id/review-broadcasts and the terminal row
// /device/review-broadcast.
void RegisterReviewBroadcastRows(middleware::RouteGroups& g, ReviewBroadcastDeps deps);

}  // namespace orvella::features::classroom
