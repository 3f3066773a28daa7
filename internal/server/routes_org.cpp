// Rows of the organisation roster: tree, colleges, majors, classes, students, teacher assignments,
// the imports and a teacher's own class views.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterSchoolOrgRows(CommonGroups& g, SchoolGroups& s, const Routes& r) {
  (void)g;
  const auto& h = r.handlers.org;
  using H = orghandler::Handler;

  s.teaching_staff.GET("/org/my/teaching-scope", Bind(h, &H::MyTeachingScope));
  s.teaching_staff.GET("/org/my/classes/:id/students", Bind(h, &H::MyClassStudents));
  s.teaching_staff.GET("/org/my/classes/:id/textbook-assignments",
                       Bind(h, &H::MyClassTextbookAssignments));

  web::Group& a = s.admin;
  a.GET("/org/tree", Bind(h, &H::Tree));
  a.GET("/org/colleges", Bind(h, &H::ListColleges));
  a.POST("/org/colleges", Bind(h, &H::CreateCollege));
  a.PUT("/org/colleges/:id", Bind(h, &H::UpdateCollege));
  a.DELETE_("/org/colleges/:id", Bind(h, &H::DeleteCollege));
  a.GET("/org/colleges/:id/teachers", Bind(h, &H::ListCollegeTeachers));
  a.GET("/org/majors", Bind(h, &H::ListMajors));
  a.POST("/org/majors", Bind(h, &H::CreateMajor));
  a.PUT("/org/majors/:id", Bind(h, &H::UpdateMajor));
  a.DELETE_("/org/majors/:id", Bind(h, &H::DeleteMajor));
  a.GET("/org/majors/:id/teachers", Bind(h, &H::ListMajorTeachers));
  a.GET("/org/classes", Bind(h, &H::ListClasses));
  a.POST("/org/classes", Bind(h, &H::CreateClass));
  a.PUT("/org/classes/:id", Bind(h, &H::UpdateClass));
  a.DELETE_("/org/classes/:id", Bind(h, &H::DeleteClass));
  a.GET("/org/classes/:id/students", Bind(h, &H::ListStudents));
  a.GET("/org/students", Bind(h, &H::ListAllStudents));
  a.POST("/org/classes/:id/students", Bind(h, &H::CreateStudent));
  a.GET("/org/classes/:id/students/import/template", Bind(h, &H::StudentImportTemplate));
  a.POST("/org/classes/:id/students/import", Bind(h, &H::ImportStudents));
  a.PUT("/org/students/:id", Bind(h, &H::UpdateStudent));
  a.DELETE_("/org/students/:id", Bind(h, &H::DeleteStudent));
  a.POST("/org/teachers/assign", Bind(h, &H::AssignTeacher));
  a.DELETE_("/org/teacher-assignments/:id", Bind(h, &H::RemoveTeacherAssignment));
  a.GET("/org/teacher-assignments/import/template",
        Bind(h, &H::TeacherAssignmentImportTemplate));
  a.POST("/org/teacher-assignments/import", Bind(h, &H::ImportTeacherAssignments));
}

// An upper node keeps colleges and majors only.
void RegisterUpperOrgRows(CommonGroups& g, UpperGroups& u, const Routes& r) {
  (void)g;
  const auto& h = r.handlers.org;
  using H = orghandler::Handler;
  web::Group& a = u.admin;
  a.GET("/org/colleges", Bind(h, &H::ListColleges));
  a.POST("/org/colleges", Bind(h, &H::CreateCollege));
  a.PUT("/org/colleges/:id", Bind(h, &H::UpdateCollege));
  a.DELETE_("/org/colleges/:id", Bind(h, &H::DeleteCollege));
  a.GET("/org/majors", Bind(h, &H::ListMajors));
  a.POST("/org/majors", Bind(h, &H::CreateMajor));
  a.PUT("/org/majors/:id", Bind(h, &H::UpdateMajor));
  a.DELETE_("/org/majors/:id", Bind(h, &H::DeleteMajor));
}

}  // namespace orvella::server
