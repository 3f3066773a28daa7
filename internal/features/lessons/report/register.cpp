/*
 * Mounts the JSON report and its CSV export for lesson readers on one shared const handler. The
 * handler keeps the references in deps, so the store and tracker must outlive the routes.
 */
#include <memory>

#include "internal/features/lessons/report/handler.h"
#include "internal/features/lessons/report/report.h"

namespace orvella::features::lessons {

void RegisterReportRows(middleware::RouteGroups& g, ReportDeps deps) {
  using H = report::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& read = g.lesson_readers;
  read.GET("/lessons/:id/report", Bind(h, &H::LessonReport), "report failed");
  read.GET("/lessons/:id/report/export.csv", Bind(h, &H::ExportLessonReportCSV), "export failed");
}

}  // namespace orvella::features::lessons
