// Rows of the class experiment and textbook assignments and of the grade summary (school mode).
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterAssignRows(CommonGroups& g, SchoolGroups& s, const Routes& r) {
  (void)g;
  const auto& org = r.handlers.org;
  using O = orghandler::Handler;
  s.teaching_staff.GET("/org/grade-summary", Bind(org, &O::GradeSummary), "list failed");
  s.teaching_staff.GET("/org/grade-summary/export.csv", Bind(org, &O::ExportGradeSummaryCSV),
                       "export failed");

  s.admin.GET("/org/classes/:id/experiment-assignments",
              Bind(org, &O::ListClassExperimentAssignments), "list failed");
  s.admin.POST("/org/classes/:id/experiment-assignments",
               Bind(org, &O::CreateClassExperimentAssignment), "create failed");
  s.admin.DELETE_("/org/experiment-assignments/:id", Bind(org, &O::DeleteClassExperimentAssignment),
                  "delete failed");
  s.admin.GET("/org/classes/:id/textbook-assignments", Bind(org, &O::ListClassTextbookAssignments),
              "list failed");
  s.admin.POST("/org/classes/:id/textbook-assignments",
               Bind(org, &O::CreateClassTextbookAssignment), "create failed");
  s.admin.DELETE_("/org/textbook-assignments/:id", Bind(org, &O::DeleteClassTextbookAssignment),
                  "delete failed");
}

}  // namespace orvella::server
