// The analytics report of a school's exam task: JSON, the CSV download and the push to the upper
// node.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::nodesync {
class Reports;
}

namespace orvella::features::examresults {

struct AnalyticsDeps {
  repository::Store& store;
  nodesync::Reports& sync;  // the push of the report to the upper node
};

// Exam staff read the report and its CSV, exam managers push it to the upper node.
void RegisterAnalyticsRows(middleware::RouteGroups& g, AnalyticsDeps deps);

}  // namespace orvella::features::examresults
