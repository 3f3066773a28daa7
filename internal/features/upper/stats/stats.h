// The upper node's statistics over its children's sessions: the overview, the detail by child,
// experiment, semester, subject, grade, class, teacher and day, and the detail as a CSV file;
// over the children of the user's jurisdiction. Upper mode.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::upper {

struct StatsDeps {
  repository::Store& store;
};

// Viewers: GET /upper/stats, /upper/stats/detail, /upper/stats/export.csv.
void RegisterStatsRows(middleware::RouteGroups& g, StatsDeps deps);

}  // namespace orvella::features::upper
