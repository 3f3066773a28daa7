// The school's teaching statistics over a span of days or a semester: the report as JSON and as a
// CSV file.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::roster {

struct StatisticsDeps {
  repository::Store& store;
};

// GET /stats/detail and /stats/export.csv (admin, teacher, viewer). School mode.
void RegisterStatisticsRows(middleware::RouteGroups& g, StatisticsDeps deps);

}  // namespace orvella::features::roster
