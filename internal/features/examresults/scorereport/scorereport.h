// The score report of a school's exam task and its CSV.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::examresults {

struct ScoreReportDeps {
  repository::Store& store;
};

// Exam staff read the report and download its CSV.
void RegisterScoreReportRows(middleware::RouteGroups& g, ScoreReportDeps deps);

}  // namespace orvella::features::examresults
