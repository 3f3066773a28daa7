// The carry-over of a semester's learning states (and, when asked, its evidence) into another
// semester, beside the semester rows.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::learning {

struct CarryOverDeps {
  repository::Store& store;
};

// POST /semesters/:id/learning-carry-over (administrators). School mode.
void RegisterCarryOverRows(middleware::RouteGroups& g, CarryOverDeps deps);

}  // namespace orvella::features::learning
