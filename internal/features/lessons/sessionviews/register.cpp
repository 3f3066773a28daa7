/*
 * Binds the views and CSV exports of a lesson session to GET routes, all in the lesson readers'
 * group. One const handler, built from the given dependencies and held by a shared pointer, serves
 * every route. Each route also carries a failure text, which several of the methods replace while
 * they run.
 */
#include <memory>

#include "internal/features/lessons/sessionviews/handler.h"
#include "internal/features/lessons/sessionviews/sessionviews.h"

namespace orvella::features::lessons {

void RegisterSessionViewsRows(middleware::RouteGroups& g, SessionViewsDeps deps) {
  using H = sessionviews::Handler;
  using middleware::Bind;
  // The handler holds references only, so the services behind them must outlive the routes.
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& read = g.lesson_readers;

  read.GET("/lessons/:id/seats", Bind(h, &H::SeatGrid), "list seats failed");
  read.GET("/lessons/:id/summary", Bind(h, &H::ExamSummary), "get failed");
  read.GET("/lessons/:id/export.csv", Bind(h, &H::ExportCSV), "export failed");
  read.GET("/lessons/:id/submissions/export.csv", Bind(h, &H::ExportSubmissionsCSV),
           "export failed");
  read.GET("/lessons/:id/submissions", Bind(h, &H::Submissions), "list submissions failed");
  read.GET("/lessons/:id/recordings", Bind(h, &H::Recordings), "list recordings failed");
  read.GET("/lessons/:id/device-inventory", Bind(h, &H::DeviceInventory), "list inventory failed");
  read.GET("/lessons/:id/events", Bind(h, &H::ListEvents), "list events failed");
  read.GET("/lessons/:id/events/export.csv", Bind(h, &H::ExportEventsCSV), "export failed");
}

}  // namespace orvella::features::lessons
