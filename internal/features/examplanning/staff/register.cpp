// Rows of an exam task's proctors and draw staff (school mode): exam staff read the posts and the
// eligible accounts; exam managers (admin, exam_staff) alone change them.
#include <memory>

#include "internal/features/examplanning/staff/handler.h"
#include "internal/features/examplanning/staff/staff.h"

namespace orvella::features::examplanning {

// The rows fall into two permission groups: the GET rows hang on exam_staff, the writes on
// exam_managers. Moving a row to the other group changes who may call it, since the handlers
// themselves check no role.
void RegisterStaffRows(middleware::RouteGroups& g, StaffDeps deps) {
  using H = staff::Handler;
  using middleware::Bind;
  // H{deps} fills the StaffDeps base by aggregate initialization, so a constructor added to the
  // handler would break this line. The handler holds just a reference to the store, which must
  // outlive it.
  const auto h = std::make_shared<const H>(H{deps});
  g.exam_staff.GET("/exam-tasks/:id/proctors", Bind(h, &H::ListProctors), "list failed");
  g.exam_staff.GET("/exam-tasks/:id/eligible-proctors", Bind(h, &H::ListEligibleProctors),
                   "list failed");
  g.exam_staff.GET("/exam-tasks/:id/draw-staff", Bind(h, &H::ListDrawStaff), "list failed");
  g.exam_staff.GET("/exam-tasks/:id/eligible-draw-staff", Bind(h, &H::ListEligibleDrawStaff),
                   "list failed");

  g.exam_managers.POST("/exam-tasks/:id/proctors", Bind(h, &H::AssignProctor), "assign failed");
  g.exam_managers.POST("/exam-tasks/:id/proctors/auto-assign", Bind(h, &H::AutoAssignProctors),
                       "auto assign failed");
  // This :id is the post's own, the "id" in ProctorJSON, not the task's.
  g.exam_managers.DELETE_("/exam-group-proctors/:id", Bind(h, &H::DeleteProctor), "delete failed");

  g.exam_managers.POST("/exam-tasks/:id/draw-staff", Bind(h, &H::AssignDrawStaff), "assign failed");
  g.exam_managers.POST("/exam-tasks/:id/draw-staff/auto-assign", Bind(h, &H::AutoAssignDrawStaff),
                       "auto assign failed");
  g.exam_managers.DELETE_("/exam-group-draw-staff/:id", Bind(h, &H::DeleteDrawStaff),
                          "delete failed");
}

}  // namespace orvella::features::examplanning
