// The learning dashboard of a school and the views beside it: the semesters, the dashboard, its
// suggestions, the analytics, the experiments of a curriculum node, a class's mastery overlay,
// its evidence spreadsheet and a student's report page. A teacher sees the teaching scope only.
// An upper node shows the semesters, the dashboard and the analytics of its own figures.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::learning {

struct DashboardDeps {
  repository::Store& store;
};

// GET /org/learning/{semesters,dashboard,suggestions,analytics,node-experiments},
// /org/classes/:id/learning-mastery-overlay, …/learning-evidence/export.csv and
// …/students/:studentId/learning-report.html (also under /org/my/classes) (admin and teacher).
// School mode.
void RegisterDashboardRows(middleware::RouteGroups& g, DashboardDeps deps);
// GET /org/learning/{semesters,dashboard,analytics} (admin and viewer). Upper mode.
void RegisterUpperDashboardRows(middleware::RouteGroups& g, DashboardDeps deps);

}  // namespace orvella::features::learning
