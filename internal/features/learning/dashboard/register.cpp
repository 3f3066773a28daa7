/*
 * Binds the dashboard's endpoints to route groups, one set for each mode. The three school-wide
 * reads go through a shared helper that takes the group as a parameter, so both modes use the same
 * paths, methods and fail texts. School mode adds the suggestions, node experiments and class
 * views for teaching staff. Each registration makes one const handler, kept alive by the shared
 * pointer given to the bindings.
 */
#include <memory>

#include "internal/features/learning/dashboard/dashboard.h"
#include "internal/features/learning/dashboard/handler.h"

namespace orvella::features::learning {
namespace {

using H = dashboard::Handler;
using middleware::Bind;

// The semesters, the dashboard and the analytics: the rows of both modes.
void SchoolWideRows(web::Group& readers, const std::shared_ptr<const H>& h) {
  // A row added here appears in both modes; a row for school mode alone belongs in
  // RegisterDashboardRows.
  readers.GET("/org/learning/semesters", Bind(h, &H::ListLearningSemesters), "list failed");
  readers.GET("/org/learning/dashboard", Bind(h, &H::GetLearningDashboard), "dashboard failed");
  readers.GET("/org/learning/analytics", Bind(h, &H::GetLearningAnalytics), "analytics failed");
}

}  // namespace

void RegisterDashboardRows(middleware::RouteGroups& g, DashboardDeps deps) {
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& t = g.teaching_staff;
  SchoolWideRows(t, h);
  t.GET("/org/learning/suggestions", Bind(h, &H::GetLearningSuggestions), "suggest failed");
  t.GET("/org/learning/node-experiments", Bind(h, &H::ListNodeExperiments), "list failed");
  t.GET("/org/classes/:id/learning-mastery-overlay", Bind(h, &H::GetTextbookMasteryOverlay),
        "overlay failed");
  t.GET("/org/classes/:id/learning-evidence/export.csv",
        Bind(h, &H::ExportClassLearningEvidenceCSV), "export failed");
  t.GET("/org/classes/:id/students/:studentId/learning-report.html",
        Bind(h, &H::StudentLearningReportHTML), "report failed");
  // A teacher's own classes: the same checks and reply.
  t.GET("/org/my/classes/:id/students/:studentId/learning-report.html",
        Bind(h, &H::StudentLearningReportHTML), "report failed");
}

void RegisterUpperDashboardRows(middleware::RouteGroups& g, DashboardDeps deps) {
  SchoolWideRows(g.upper_viewers, std::make_shared<const H>(H{deps}));
}

}  // namespace orvella::features::learning
