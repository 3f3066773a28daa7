// Peer review of a running lesson: the teacher starts a task (the assignments built and pushed to
// reviewers and reviewed terminals), reads its summary, closes it, fills in demonstration scores
// and broadcasts the best-rated work; a terminal reads its assignments with links to each
// target's work and submits its reviews.
#pragma once

#include "internal/middleware/route_groups.h"
#include "internal/services/media/push/pusher.h"
#include "internal/services/media/uploads/service.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::classroom {

struct PeerReviewDeps {
  repository::Store& store;
  push::Pusher& push;             // tasks to the room and its terminals, the broadcast
  const upload::Uploads& upload;  // links to the reviewed work
};

// The teacher rows under /lessons/:id/peer-review and the terminal rows under
// /device/peer-review.
void RegisterPeerReviewRows(middleware::RouteGroups& g, PeerReviewDeps deps);

}  // namespace orvella::features::classroom
