// Classroom practice of a running lesson at the teacher's console: a paper of the question banks
// selected, started on the room's terminals, dispatched again and cleared; the end of the
// terminals' practice activity.
//
//   features::classroom::RegisterPracticeRows(g, deps);  // school mode
#pragma once

#include "internal/middleware/route_groups.h"
#include "internal/services/media/push/pusher.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::classroom {

struct PracticeDeps {
  repository::Store& store;
  push::Pusher& push;  // the room's terminals told
};

// The teacher's rows under /lessons/:id/classroom-practice and /lessons/:id/end-practice
// (teachers). School mode.
void RegisterPracticeRows(middleware::RouteGroups& g, PracticeDeps deps);

}  // namespace orvella::features::classroom
