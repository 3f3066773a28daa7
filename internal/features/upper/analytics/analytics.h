// The exam analytics of an upper exam task: the reports its children pushed, merged over every
// child with a line per child and a trend per semester, or one child's report with the lines
// beside it; as JSON or CSV, over the children of the user's jurisdiction. Upper mode.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::upper {

struct AnalyticsDeps {
  repository::Store& store;
};

// Viewers: GET /upper/exam-tasks/:id/analytics, /upper/exam-tasks/:id/analytics/export.csv.
void RegisterAnalyticsRows(middleware::RouteGroups& g, AnalyticsDeps deps);

}  // namespace orvella::features::upper
