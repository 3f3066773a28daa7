/*
 * Binds the teacher assignment endpoints to one shared const handler and puts them on the admin
 * route group, with the failure text of a route beside its path.
 */
#include <memory>

#include "internal/features/roster/teacherassignments/handler.h"
#include "internal/features/roster/teacherassignments/teacherassignments.h"

namespace orvella::features::roster {

void RegisterTeacherAssignmentsRows(middleware::RouteGroups& g, TeacherAssignmentsDeps deps) {
  using H = teacherassignments::Handler;
  using middleware::Bind;
  // The handler copies deps, which holds just a reference, so the store must outlive the routes.
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& a = g.admin;
  a.GET("/org/colleges/:id/teachers", Bind(h, &H::ListCollegeTeachers), "list failed");
  a.GET("/org/majors/:id/teachers", Bind(h, &H::ListMajorTeachers), "list failed");
  a.POST("/org/teachers/assign", Bind(h, &H::AssignTeacher), "get major failed");
  a.DELETE_("/org/teacher-assignments/:id", Bind(h, &H::RemoveTeacherAssignment), "delete failed");
  a.GET("/org/teacher-assignments/import/template", Bind(h, &H::TeacherAssignmentImportTemplate));
  a.POST("/org/teacher-assignments/import", Bind(h, &H::ImportTeacherAssignments), "import failed");
}

}  // namespace orvella::features::roster
