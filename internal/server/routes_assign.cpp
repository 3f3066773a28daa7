// Rows of the class experiment and textbook assignments and of the grade summary (school mode).
#include "internal/server/routes.h"

namespace orvella::server {

// All rows bind methods of the one org module and share its ownership, so the handler stays alive
// after the caller drops its own reference.
void RegisterAssignRows(middleware::RouteGroups& g, const Module<orghandler::Handler>& org) {
  using O = orghandler::Handler;
  g.teaching_staff.GET("/org/grade-summary", Bind(org, &O::GradeSummary), "list failed");
  g.teaching_staff.GET("/org/grade-summary/export.csv", Bind(org, &O::ExportGradeSummaryCSV),
                       "export failed");

  // The group alone sets the guard here, so moving an assignment row to teaching_staff would
  // change who can reach it.
  g.admin.GET("/org/classes/:id/experiment-assignments",
              Bind(org, &O::ListClassExperimentAssignments), "list failed");
  g.admin.POST("/org/classes/:id/experiment-assignments",
               Bind(org, &O::CreateClassExperimentAssignment), "create failed");
  // This :id names the assignment, while in the two rows above it names the class.
  g.admin.DELETE_("/org/experiment-assignments/:id", Bind(org, &O::DeleteClassExperimentAssignment),
                  "delete failed");
  g.admin.GET("/org/classes/:id/textbook-assignments", Bind(org, &O::ListClassTextbookAssignments),
              "list failed");
  g.admin.POST("/org/classes/:id/textbook-assignments",
               Bind(org, &O::CreateClassTextbookAssignment), "create failed");
  // The path carries no class id, only the textbook assignment's own.
  g.admin.DELETE_("/org/textbook-assignments/:id", Bind(org, &O::DeleteClassTextbookAssignment),
                  "delete failed");
}

}  // namespace orvella::server
