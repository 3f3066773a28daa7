/*
 * Registers the summary page and its CSV export for teaching staff, both on one shared const
 * handler. The group admits teachers as well as administrators, so narrowing to a teacher's
 * classes is left to the handler's filter.
 */
#include <memory>

#include "internal/features/roster/gradesummary/gradesummary.h"
#include "internal/features/roster/gradesummary/handler.h"

namespace orvella::features::roster {

void RegisterGradeSummaryRows(middleware::RouteGroups& g, GradeSummaryDeps deps) {
  using H = gradesummary::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.teaching_staff.GET("/org/grade-summary", Bind(h, &H::GradeSummary), "list failed");
  g.teaching_staff.GET("/org/grade-summary/export.csv", Bind(h, &H::ExportGradeSummaryCSV),
                       "export failed");
}

}  // namespace orvella::features::roster
