// The supervision of a school's exam task: its figures per slot, their CSV and the seat list
// with the terminals' presence and the seats' camera previews.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::online {
class Tracker;
}
namespace orvella::media {
class Streams;
}

namespace orvella::features::examday {

struct SupervisionDeps {
  repository::Store& store;
  // Terminal presence and the seats' camera previews of the seat list.
  online::Tracker& online;
  media::Streams& streams;
};

// Exam staff read the figures, their CSV and the seat list.
void RegisterSupervisionRows(middleware::RouteGroups& g, SupervisionDeps deps);

}  // namespace orvella::features::examday
