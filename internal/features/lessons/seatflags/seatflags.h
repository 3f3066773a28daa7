// The seat flags and upload-priority seats a teacher keeps per lesson session: the flagged seats
// with an optional reason, and the seats whose uploads go first.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::lessons {

struct SeatFlagsDeps {
  repository::Store& store;
};

// Lesson readers: GET /lessons/:id/seat-flags, GET /lessons/:id/upload-priority-seats. Teachers:
// PUT of both. School mode.
void RegisterSeatFlagsRows(middleware::RouteGroups& g, SeatFlagsDeps deps);

}  // namespace orvella::features::lessons
