/*
 * Binds the students' routes to one shared handler, all in the administrators' group: the lists,
 * the single changes, the CSV import and its sample file.
 */
#include <memory>

#include "internal/features/roster/students/handler.h"
#include "internal/features/roster/students/students.h"

namespace orvella::features::roster {

void RegisterStudentsRows(middleware::RouteGroups& g, StudentsDeps deps) {
  using H = students::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& a = g.admin;
  a.GET("/org/classes/:id/students", Bind(h, &H::ListStudents), "list failed");
  a.GET("/org/students", Bind(h, &H::ListAllStudents), "list failed");
  a.POST("/org/classes/:id/students", Bind(h, &H::CreateStudent), "create failed");
  // The one route without a failure text; its handler replies without using the store.
  a.GET("/org/classes/:id/students/import/template", Bind(h, &H::StudentImportTemplate));
  a.POST("/org/classes/:id/students/import", Bind(h, &H::ImportStudents), "import failed");
  // Here ":id" is the student's, while under /org/classes it is the class's.
  a.PUT("/org/students/:id", Bind(h, &H::UpdateStudent), "update failed");
  a.DELETE_("/org/students/:id", Bind(h, &H::DeleteStudent), "delete failed");
}

}  // namespace orvella::features::roster
