// The analytics report of an exam task: JSON, CSV download and the push to the upper node.
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/features/examresults/analytics/analytics_push.h"
#include "internal/features/examresults/analytics/handler.h"
#include "internal/repository/core/errors.h"
#include "internal/services/exams/analytics/builder.h"
#include "internal/services/exams/analytics/report.h"
#include "internal/services/exams/forms/csv_kit.h"
#include "internal/services/exams/timer/reports.h"
#include "platform/fiber/fiber.h"
#include "platform/pg/errors.h"
#include "platform/web/errors.h"
#include "platform/web/json_writer.h"
#include "platform/web/request.h"

namespace orvella::features::examresults::analytics {

namespace {

examanalytics::AnalyticsFilter FilterOf(const web::Context& c) {
  return examanalytics::ParseAnalyticsFilter(c.Query("home_school_name"), c.Query("tag_ids"));
}

}  // namespace

void Handler::Analytics(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  const examanalytics::AnalyticsFilter f = FilterOf(c);
  // The build reads the task first: a missing one is its NotFound, answered 404. Reading and
  // marking every sheet takes milliseconds of CPU: it runs on the blocking pool, not on the I/O
  // loop whose terminals' heartbeats and polls would wait behind it.
  web::ReplyJSON(c, 200, fiber::Offload([&] {
                   return examanalytics::ReportJSON(examanalytics::Builder(store).BuildForExamTask(
                       id, f.home_school_name, f.tag_ids));
                 }));
}

void Handler::ExportAnalyticsCSV(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  const examanalytics::AnalyticsFilter f = FilterOf(c);
  std::string text;
  try {
    text = fiber::Offload([&] {
      return examanalytics::WriteCSV(
          examanalytics::Builder(store).BuildForExamTask(id, f.home_school_name, f.tag_ids));
    });
  } catch (const repository::NotFound&) {
    throw web::HttpError(500, "export failed");  // a missing task fails the export too
  }
  examkit::SendCSVText(c, "exam_analytics_task_" + std::to_string(id) + ".csv", std::move(text));
}

void Handler::PushAnalytics(web::Context& c) const {
  ReplyPushExamAnalytics(c, sync, web::PathInt(c));
}

void ReplyPushExamAnalytics(web::Context& c, nodesync::Reports& sync, int64_t exam_task_id) {
  if (!sync.Available()) throw web::HttpError(400, "sync not available");
  try {
    sync.PushExamAnalytics(exam_task_id);
  } catch (const std::runtime_error& e) {
    // the push's documented failure: its text is the reply ("sync not enabled", …); a failure of
    // the database is the route's own
    if (pg::IsDatabaseFailure(e)) throw;
    throw web::HttpError(400, e.what());
  }
  c.JSON(200, web::ojson{{"message", "pushed"}});
}

}  // namespace orvella::features::examresults::analytics
