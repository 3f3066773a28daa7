// Rows of a task's supervision figures, CSV and seat list (exam staff).
#include <memory>

#include "internal/features/examday/supervision/handler.h"
#include "internal/features/examday/supervision/supervision.h"

namespace orvella::features::examday {

void RegisterSupervisionRows(middleware::RouteGroups& g, SupervisionDeps deps) {
  using H = supervision::Handler;
  using middleware::Bind;
  // One handler is built from deps and shared by the three rows; its methods are const, so
  // requests leave nothing behind in it.
  const auto h = std::make_shared<const H>(H{deps});
  // The last argument is the row's failure text, used when a handler fails without choosing its
  // own reply.
  g.exam_staff.GET("/exam-tasks/:id/supervision", Bind(h, &H::Supervision), "supervision failed");
  g.exam_staff.GET("/exam-tasks/:id/supervision-seats", Bind(h, &H::SupervisionSeats),
                   "supervision seats failed");
  g.exam_staff.GET("/exam-tasks/:id/supervision/export.csv", Bind(h, &H::ExportSupervisionCSV),
                   "export failed");
}

}  // namespace orvella::features::examday
