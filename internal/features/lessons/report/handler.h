// The lesson report endpoints (report.cpp); the reply forms are in json.h.
#pragma once

#include "internal/features/lessons/report/report.h"
#include "platform/web/web.h"

namespace orvella::features::lessons::report {

struct Handler : ReportDeps {
  // GET /api/v1/lessons/:id/report
  void LessonReport(web::Context& c) const;
  // GET /api/v1/lessons/:id/report/export.csv
  void ExportLessonReportCSV(web::Context& c) const;
};

}  // namespace orvella::features::lessons::report
