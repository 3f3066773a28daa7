// The endpoints of the score report (score_report.cpp).
#pragma once

#include "internal/features/examresults/scorereport/scorereport.h"
#include "platform/web/web.h"

namespace orvella::features::examresults::scorereport {

struct Handler : ScoreReportDeps {
  // GET /exam-tasks/:id/score-report: the task's score report (404 "not found" for a missing
  // task).
  void ScoreReport(web::Context& c) const;
  // GET /exam-tasks/:id/score-report/export.csv: "exam_score_report_task_<id>.csv"; every
  // failure, a missing task included, answers 500 "export failed".
  void ExportScoreReportCSV(web::Context& c) const;
};

}  // namespace orvella::features::examresults::scorereport
