// The draw desk of a school's exam tasks: the seat draw, the caller's own draw posts and a
// task's slots.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::examday {

struct DrawDeps {
  repository::Store& store;
};

// Draw staff and the exam roles.
void RegisterDrawRows(middleware::RouteGroups& g, DrawDeps deps);

}  // namespace orvella::features::examday
