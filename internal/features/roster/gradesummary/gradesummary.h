// The grade summary of rostered students' lesson work, as a page with figures and as a CSV file.
// A caller whose role is not "admin" sees only the classes of their teaching scope.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::roster {

struct GradeSummaryDeps {
  repository::Store& store;
};

// GET /org/grade-summary and /org/grade-summary/export.csv (admin and teacher). School mode.
void RegisterGradeSummaryRows(middleware::RouteGroups& g, GradeSummaryDeps deps);

}  // namespace orvella::features::roster
