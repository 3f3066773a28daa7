// The lesson report of a session, as JSON and as a CSV file.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::online {
class Tracker;
}

namespace orvella::features::lessons {

struct ReportDeps {
  repository::Store& store;
  online::Tracker& online;  // which seat rows' terminals are online now
};

// Lesson readers: GET /lessons/:id/report and /lessons/:id/report/export.csv.
void RegisterReportRows(middleware::RouteGroups& g, ReportDeps deps);

}  // namespace orvella::features::lessons
