// Rows of the class experiment and textbook assignments and of the grade summary (school mode).
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterAssignRows(CommonGroups& g, SchoolGroups& s, const Routes& r) {
  (void)g;
  const auto& org = r.handlers.org;
  using O = orghandler::Handler;
  s.teaching_staff.GET("/org/grade-summary", Bind(org, &O::GradeSummary));
  s.teaching_staff.GET("/org/grade-summary/export.csv", Bind(org, &O::ExportGradeSummaryCSV));

  s.admin.GET("/org/classes/:id/experiment-assignments",
              Bind(org, &O::ListClassExperimentAssignments));
  s.admin.POST("/org/classes/:id/experiment-assignments",
               Bind(org, &O::CreateClassExperimentAssignment));
  s.admin.DELETE_("/org/experiment-assignments/:id",
                  Bind(org, &O::DeleteClassExperimentAssignment));
  s.admin.GET("/org/classes/:id/textbook-assignments", Bind(org, &O::ListClassTextbookAssignments));
  s.admin.POST("/org/classes/:id/textbook-assignments",
               Bind(org, &O::CreateClassTextbookAssignment));
  s.admin.DELETE_("/org/textbook-assignments/:id", Bind(org, &O::DeleteClassTextbookAssignment));
}

}  // namespace orvella::server
