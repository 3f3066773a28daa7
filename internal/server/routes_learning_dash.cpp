// Rows of the learning dashboard: semesters, dashboard, suggestions, analytics, the experiments of
// a node, the mastery overlay, the evidence spreadsheet and the student report page.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterLearningDashboardRows(middleware::RouteGroups& g,
                                   const Module<orghandler::Handler>& h) {
  using H = orghandler::Handler;

  web::Group& t = g.teaching_staff;
  t.GET("/org/learning/semesters", Bind(h, &H::ListLearningSemesters), "list failed");
  t.GET("/org/learning/dashboard", Bind(h, &H::GetLearningDashboard), "dashboard failed");
  t.GET("/org/learning/suggestions", Bind(h, &H::GetLearningSuggestions), "suggest failed");
  t.GET("/org/learning/analytics", Bind(h, &H::GetLearningAnalytics), "analytics failed");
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

void RegisterUpperLearningDashboardRows(middleware::RouteGroups& g,
                                        const Module<orghandler::Handler>& h) {
  using H = orghandler::Handler;

  web::Group& v = g.upper_viewers;
  v.GET("/org/learning/semesters", Bind(h, &H::ListLearningSemesters), "list failed");
  v.GET("/org/learning/dashboard", Bind(h, &H::GetLearningDashboard), "dashboard failed");
  v.GET("/org/learning/analytics", Bind(h, &H::GetLearningAnalytics), "analytics failed");
}

}  // namespace orvella::server
