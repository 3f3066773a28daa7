// The endpoints of an exam task's analytics (analytics.cpp, analytics_push.h).
#pragma once

#include "internal/features/examresults/analytics/analytics.h"
#include "platform/web/web.h"

namespace orvella::features::examresults::analytics {

struct Handler : AnalyticsDeps {
  // GET /exam-tasks/:id/analytics?home_school_name=&tag_ids=: the task's report (404 "not
  // found" for a missing task).
  void Analytics(web::Context& c) const;
  // GET /exam-tasks/:id/analytics/export.csv with the same filters: "exam_analytics_task_<id>.csv";
  // every failure, a missing task included, answers 500 "export failed".
  void ExportAnalyticsCSV(web::Context& c) const;
  // POST /exam-tasks/:id/push-analytics: the report sent to the upper node (analytics_push.h).
  void PushAnalytics(web::Context& c) const;
};

}  // namespace orvella::features::examresults::analytics
