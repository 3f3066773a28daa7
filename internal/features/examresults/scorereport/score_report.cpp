// The score report of an exam task: JSON and the CSV download.
#include <string>

#include "internal/features/examresults/scorereport/handler.h"
#include "internal/repository/core/errors.h"
#include "internal/services/exams/analytics/score_report.h"
#include "internal/services/exams/forms/csv_kit.h"
#include "platform/fiber/fiber.h"
#include "platform/web/errors.h"
#include "platform/web/json_writer.h"
#include "platform/web/request.h"

namespace orvella::features::examresults::scorereport {

void Handler::ScoreReport(web::Context& c) const {
  // The build reads the task first: a missing one is its NotFound, answered 404. It marks every
  // sheet: on the blocking pool, off the I/O loop.
  const int64_t id = web::PathInt(c);
  web::ReplyJSON(c, 200, fiber::Offload([&] {
                   return examanalytics::ScoreReportJSON(
                       examanalytics::BuildScoreReport(store, id));
                 }));
}

void Handler::ExportScoreReportCSV(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  std::string text;
  try {
    text = fiber::Offload([&] {
      return examanalytics::WriteScoreReportCSV(examanalytics::BuildScoreReport(store, id));
    });
  } catch (const repository::NotFound&) {
    throw web::HttpError(500, "export failed");  // a missing task fails the export too
  }
  examkit::SendCSVText(c, "exam_score_report_task_" + std::to_string(id) + ".csv", std::move(text));
}

}  // namespace orvella::features::examresults::scorereport
