/*
 * Puts the GET routes for a teacher's own teaching scope on the teaching staff group, bound to one
 * shared const handler that keeps a reference to the store, so the store must outlive the routes.
 */
#include <memory>

#include "internal/features/roster/teachingscope/handler.h"
#include "internal/features/roster/teachingscope/teachingscope.h"

namespace orvella::features::roster {

void RegisterTeachingScopeRows(middleware::RouteGroups& g, TeachingScopeDeps deps) {
  using H = teachingscope::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& t = g.teaching_staff;
  t.GET("/org/my/teaching-scope", Bind(h, &H::MyTeachingScope), "resolve scope failed");
  t.GET("/org/my/classes/:id/students", Bind(h, &H::MyClassStudents), "list failed");
  t.GET("/org/my/classes/:id/textbook-assignments", Bind(h, &H::MyClassTextbookAssignments),
        "list failed");
}

}  // namespace orvella::features::roster
