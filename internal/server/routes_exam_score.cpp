// Rows of an exam task's score report (school mode): exam staff read it and download its CSV.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterExamScoreRows(middleware::RouteGroups& g, const Module<examhandler::Handler>& h) {
  using H = examhandler::Handler;
  g.exam_staff.GET("/exam-tasks/:id/score-report", Bind(h, &H::ScoreReport),
                   "score report failed");
  g.exam_staff.GET("/exam-tasks/:id/score-report/export.csv", Bind(h, &H::ExportScoreReportCSV),
                   "export failed");
}

}  // namespace orvella::server
