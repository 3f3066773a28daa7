/*
 * Puts the exam analytics report and its CSV export on the upper viewers' routes.
 */
#include <memory>

#include "internal/features/upper/analytics/analytics.h"
#include "internal/features/upper/analytics/handler.h"

namespace orvella::features::upper {

void RegisterAnalyticsRows(middleware::RouteGroups& g, AnalyticsDeps deps) {
  using H = analytics::Handler;
  using middleware::Bind;
  // Both rows share this constant handler; deps is copied into its base part, so the argument need
  // not outlive the call.
  const auto h = std::make_shared<const H>(H{deps});
  g.upper_viewers.GET("/upper/exam-tasks/:id/analytics", Bind(h, &H::ExamTaskAnalytics),
                      "no analytics data");
  g.upper_viewers.GET("/upper/exam-tasks/:id/analytics/export.csv",
                      Bind(h, &H::ExportExamTaskAnalyticsCSV), "no data");
}

}  // namespace orvella::features::upper
