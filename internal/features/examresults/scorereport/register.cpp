// Rows of an exam task's score report (school mode): exam staff read it and download its CSV.
#include <memory>

#include "internal/features/examresults/scorereport/handler.h"
#include "internal/features/examresults/scorereport/scorereport.h"

namespace orvella::features::examresults {

void RegisterScoreReportRows(middleware::RouteGroups& g, ScoreReportDeps deps) {
  using H = scorereport::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.exam_staff.GET("/exam-tasks/:id/score-report", Bind(h, &H::ScoreReport), "score report failed");
  g.exam_staff.GET("/exam-tasks/:id/score-report/export.csv", Bind(h, &H::ExportScoreReportCSV),
                   "export failed");
}

}  // namespace orvella::features::examresults
