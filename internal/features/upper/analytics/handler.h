// The upper exam analytics endpoints (handler.cpp).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "internal/features/upper/analytics/analytics.h"
#include "internal/repository/upper/synced_reports.h"
#include "internal/services/exams/analytics/report.h"
#include "platform/web/web.h"

namespace orvella::features::upper::analytics {

// Nothing to report: no stored report of the task (or of the child asked for), or the child's
// report does not read.
class NoAnalyticsData : public std::runtime_error {
 public:
  NoAnalyticsData() : std::runtime_error("no analytics data") {}
};

struct Handler : AnalyticsDeps {
  // GET /api/v1/upper/exam-tasks/:id/analytics
  void ExamTaskAnalytics(web::Context& c) const;
  // GET /api/v1/upper/exam-tasks/:id/analytics/export.csv
  void ExportExamTaskAnalyticsCSV(web::Context& c) const;

  // The report of the request's task and child filter; throws NoAnalyticsData.
  examanalytics::Report Build(web::Context& c, int64_t task_id, int64_t child) const;
};

// The report of the stored rows (newest first): one child's (`child` 1 or more) with the line of
// every row that reads, or all of them merged with a semester trend over `trend_rows`.
examanalytics::Report BuildUpperExamAnalytics(
    const std::vector<repository::SyncedExamAnalyticsRow>& rows,
    const std::vector<repository::SyncedExamAnalyticsRow>& trend_rows, int64_t task_id,
    int64_t child);

}  // namespace orvella::features::upper::analytics
