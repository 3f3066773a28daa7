// Rows of the grading staff of exam tasks (school mode): exam staff read it, exam managers
// change it.
#include <memory>

#include "internal/features/grading/staff/handler.h"
#include "internal/features/grading/staff/staff.h"

namespace orvella::features::grading {

// The route group decides who may call a row, so moving a line between exam_staff and
// exam_managers changes access. The last argument of each row is its failure text.
void RegisterStaffRows(middleware::RouteGroups& g, StaffDeps deps) {
  using H = staff::Handler;
  using middleware::Bind;
  // One const handler serves the six routes. It keeps a reference to the store and does not own
  // it, so the store has to outlive the registered routes.
  const auto h = std::make_shared<const H>(H{deps});
  g.exam_staff.GET("/exam-tasks/:id/graders", Bind(h, &H::ListGraders), "list failed");
  g.exam_staff.GET("/exam-tasks/:id/eligible-graders", Bind(h, &H::ListEligibleGraders),
                   "list failed");

  g.exam_managers.POST("/exam-tasks/:id/graders", Bind(h, &H::AssignGrader), "assign failed");
  g.exam_managers.POST("/exam-tasks/:id/graders/auto-assign", Bind(h, &H::AutoAssignGraders),
                       "auto assign failed");
  g.exam_managers.PUT("/exam-group-graders/:id/seats", Bind(h, &H::UpdateGraderSeats),
                      "update failed");
  g.exam_managers.DELETE_("/exam-group-graders/:id", Bind(h, &H::DeleteGrader), "delete failed");
}

}  // namespace orvella::features::grading
