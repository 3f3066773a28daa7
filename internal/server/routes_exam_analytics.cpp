// Rows of an exam task's analytics (school mode): exam staff read the report and its CSV, exam
// managers push it to the upper node.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterExamAnalyticsRows(middleware::RouteGroups& g, const Module<examhandler::Handler>& h) {
  using H = examhandler::Handler;
  g.exam_staff.GET("/exam-tasks/:id/analytics", Bind(h, &H::Analytics), "analytics failed");
  g.exam_staff.GET("/exam-tasks/:id/analytics/export.csv", Bind(h, &H::ExportAnalyticsCSV),
                   "export failed");
  g.exam_managers.POST("/exam-tasks/:id/push-analytics", Bind(h, &H::PushAnalytics),
                       "push failed");
}

}  // namespace orvella::server
