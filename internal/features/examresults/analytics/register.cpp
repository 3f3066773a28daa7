// Rows of an exam task's analytics (school mode): exam staff read the report and its CSV, exam
// managers push it to the upper node.
#include <memory>

#include "internal/features/examresults/analytics/analytics.h"
#include "internal/features/examresults/analytics/handler.h"

namespace orvella::features::examresults {

void RegisterAnalyticsRows(middleware::RouteGroups& g, AnalyticsDeps deps) {
  using H = analytics::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.exam_staff.GET("/exam-tasks/:id/analytics", Bind(h, &H::Analytics), "analytics failed");
  g.exam_staff.GET("/exam-tasks/:id/analytics/export.csv", Bind(h, &H::ExportAnalyticsCSV),
                   "export failed");
  g.exam_managers.POST("/exam-tasks/:id/push-analytics", Bind(h, &H::PushAnalytics), "push failed");
}

}  // namespace orvella::features::examresults
