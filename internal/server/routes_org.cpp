// Rows of the organisation roster: tree, colleges, majors, classes, students, teacher assignments,
// the imports and a teacher's own class views.
#include "internal/server/routes.h"

namespace orvella::server {

// Registers the organisation roster in two sizes, a full one for a school and a short one for an
// upper node, both on the same orghandler module. In the school form the "/org/my" rows are for
// teaching staff and all the others for administrators. The upper form has administrator rows
// only.
void RegisterSchoolOrgRows(middleware::RouteGroups& g, const Module<orghandler::Handler>& h) {
  using H = orghandler::Handler;

  // The "/org/my" paths carry no teacher id, so whose scope is meant has to come from the
  // signed-in caller.
  g.teaching_staff.GET("/org/my/teaching-scope", Bind(h, &H::MyTeachingScope),
                       "resolve scope failed");
  g.teaching_staff.GET("/org/my/classes/:id/students", Bind(h, &H::MyClassStudents), "list failed");
  g.teaching_staff.GET("/org/my/classes/:id/textbook-assignments",
                       Bind(h, &H::MyClassTextbookAssignments), "list failed");

  web::Group& a = g.admin;
  a.GET("/org/tree", Bind(h, &H::Tree), "tree failed");
  a.GET("/org/colleges", Bind(h, &H::ListColleges), "list failed");
  a.POST("/org/colleges", Bind(h, &H::CreateCollege), "create failed");
  a.PUT("/org/colleges/:id", Bind(h, &H::UpdateCollege), "update failed");
  a.DELETE_("/org/colleges/:id", Bind(h, &H::DeleteCollege), "delete failed");
  // Lists by college; the assignments themselves are made and removed by the teacher rows further
  // down.
  a.GET("/org/colleges/:id/teachers", Bind(h, &H::ListCollegeTeachers), "list failed");
  a.GET("/org/majors", Bind(h, &H::ListMajors), "list failed");
  a.POST("/org/majors", Bind(h, &H::CreateMajor), "create failed");
  a.PUT("/org/majors/:id", Bind(h, &H::UpdateMajor), "update failed");
  a.DELETE_("/org/majors/:id", Bind(h, &H::DeleteMajor), "delete failed");
  a.GET("/org/majors/:id/teachers", Bind(h, &H::ListMajorTeachers), "list failed");
  a.GET("/org/classes", Bind(h, &H::ListClasses), "list failed");
  a.POST("/org/classes", Bind(h, &H::CreateClass), "create failed");
  a.PUT("/org/classes/:id", Bind(h, &H::UpdateClass), "update failed");
  a.DELETE_("/org/classes/:id", Bind(h, &H::DeleteClass), "delete failed");
  a.GET("/org/classes/:id/students", Bind(h, &H::ListStudents), "list failed");
  // Lists students without a class in the path, while the row above lists those of the class in
  // :id.
  a.GET("/org/students", Bind(h, &H::ListAllStudents), "list failed");
  a.POST("/org/classes/:id/students", Bind(h, &H::CreateStudent), "create failed");
  // Passes no failure text, as does the other template row below. The template is a GET one
  // segment under the path that takes the import itself.
  a.GET("/org/classes/:id/students/import/template", Bind(h, &H::StudentImportTemplate));
  a.POST("/org/classes/:id/students/import", Bind(h, &H::ImportStudents), "import failed");
  // From here :id is the student, not the class: "/org/classes/3/students" creates in class 3, but
  // "/org/students/3" changes student 3.
  a.PUT("/org/students/:id", Bind(h, &H::UpdateStudent), "update failed");
  a.DELETE_("/org/students/:id", Bind(h, &H::DeleteStudent), "delete failed");
  // The failure text names the lookup of a major, not the assignment, so it points to that step
  // when it turns up in a reply or a log.
  a.POST("/org/teachers/assign", Bind(h, &H::AssignTeacher), "get major failed");
  // Removes by the id of the assignment, not by the id of the teacher.
  a.DELETE_("/org/teacher-assignments/:id", Bind(h, &H::RemoveTeacherAssignment), "delete failed");
  a.GET("/org/teacher-assignments/import/template",
        Bind(h, &H::TeacherAssignmentImportTemplate));
  a.POST("/org/teacher-assignments/import", Bind(h, &H::ImportTeacherAssignments),
         "import failed");
}

// An upper node keeps colleges and majors only.
void RegisterUpperOrgRows(middleware::RouteGroups& g, const Module<orghandler::Handler>& h) {
  using H = orghandler::Handler;
  web::Group& a = g.admin;
  // These eight rows repeat the methods, paths and failure texts of the school form, so a change
  // meant for both kinds of node has to be made twice. The teacher lists under a college or major
  // are not offered here.
  a.GET("/org/colleges", Bind(h, &H::ListColleges), "list failed");
  a.POST("/org/colleges", Bind(h, &H::CreateCollege), "create failed");
  a.PUT("/org/colleges/:id", Bind(h, &H::UpdateCollege), "update failed");
  a.DELETE_("/org/colleges/:id", Bind(h, &H::DeleteCollege), "delete failed");
  a.GET("/org/majors", Bind(h, &H::ListMajors), "list failed");
  a.POST("/org/majors", Bind(h, &H::CreateMajor), "create failed");
  a.PUT("/org/majors/:id", Bind(h, &H::UpdateMajor), "update failed");
  a.DELETE_("/org/majors/:id", Bind(h, &H::DeleteMajor), "delete failed");
}

}  // namespace orvella::server
