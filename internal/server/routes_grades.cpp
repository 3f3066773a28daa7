// Rows of grade records, grading statistics and the personal task lists (school mode): graders
// read grades, the grade export, the grading figures and their own grading posts; proctors
// their own proctored groups and slots.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterGradeRows(middleware::RouteGroups& g, const Module<examhandler::Handler>& h) {
  using H = examhandler::Handler;
  g.graders.GET("/grades", Bind(h, &H::ListGrades), "list grades failed");
  g.graders.GET("/grades/:id", Bind(h, &H::GetGradeDetail), "grade detail failed");
  g.graders.GET("/exam-tasks/:id/grades/export.csv", Bind(h, &H::ExportGradesCSV),
                "export failed");
  g.graders.GET("/exam-tasks/:id/grading-stats", Bind(h, &H::GradingStats),
                "grading stats failed");
  g.graders.GET("/my-grading-tasks", Bind(h, &H::ListMyGradingTasks), "list failed");
}

}  // namespace orvella::server
