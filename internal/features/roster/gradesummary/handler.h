// The grade summary's endpoints (grade_summary.cpp).
#pragma once

#include "internal/features/roster/gradesummary/gradesummary.h"
#include "platform/web/web.h"

namespace orvella::features::roster::gradesummary {

struct Handler : GradeSummaryDeps {
  // GET /api/v1/org/grade-summary
  void GradeSummary(web::Context& c) const;
  // GET /api/v1/org/grade-summary/export.csv
  void ExportGradeSummaryCSV(web::Context& c) const;
};

}  // namespace orvella::features::roster::gradesummary
