// The grading room of a school's exam task: a grader's room group with its queue and figures;
// the seats a live grader watches are set by the exam administration, never by the grader.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::grading {

struct RoomDeps {
  repository::Store& store;
};

// Graders.
void RegisterRoomRows(middleware::RouteGroups& g, RoomDeps deps);

}  // namespace orvella::features::grading
