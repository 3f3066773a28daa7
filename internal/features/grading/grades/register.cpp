// Rows of grade records, grading statistics and the graders' own posts (school mode): graders
// read grades, the grade export, the grading figures and their own grading posts.
#include <memory>

#include "internal/features/grading/grades/grades.h"
#include "internal/features/grading/grades/handler.h"

namespace orvella::features::grading {

void RegisterGradesRows(middleware::RouteGroups& g, GradesDeps deps) {
  using H = grades::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.graders.GET("/grades", Bind(h, &H::ListGrades), "list grades failed");
  g.graders.GET("/grades/:id", Bind(h, &H::GetGradeDetail), "grade detail failed");
  g.graders.GET("/exam-tasks/:id/grades/export.csv", Bind(h, &H::ExportGradesCSV), "export failed");
  g.graders.GET("/exam-tasks/:id/grading-stats", Bind(h, &H::GradingStats), "grading stats failed");
  g.graders.GET("/my-grading-tasks", Bind(h, &H::ListMyGradingTasks), "list failed");
}

}  // namespace orvella::features::grading
