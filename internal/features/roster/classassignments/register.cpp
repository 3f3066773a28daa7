/*
 * Puts the class assignment endpoints in the administrators' route group. One const handler, built
 * from the dependencies, serves both kinds of assignment, and each row carries the failure text
 * for its route. The store is held by reference, so it has to outlive the registered routes.
 */
#include <memory>

#include "internal/features/roster/classassignments/classassignments.h"
#include "internal/features/roster/classassignments/handler.h"

namespace orvella::features::roster {

void RegisterClassAssignmentsRows(middleware::RouteGroups& g, ClassAssignmentsDeps deps) {
  using H = classassignments::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& a = g.admin;
  a.GET("/org/classes/:id/experiment-assignments", Bind(h, &H::ListClassExperimentAssignments),
        "list failed");
  a.POST("/org/classes/:id/experiment-assignments", Bind(h, &H::CreateClassExperimentAssignment),
         "create failed");
  // Deletes address the assignment itself, so this id is not a class id as in the rows above.
  a.DELETE_("/org/experiment-assignments/:id", Bind(h, &H::DeleteClassExperimentAssignment),
            "delete failed");
  a.GET("/org/classes/:id/textbook-assignments", Bind(h, &H::ListClassTextbookAssignments),
        "list failed");
  a.POST("/org/classes/:id/textbook-assignments", Bind(h, &H::CreateClassTextbookAssignment),
         "create failed");
  a.DELETE_("/org/textbook-assignments/:id", Bind(h, &H::DeleteClassTextbookAssignment),
            "delete failed");
}

}  // namespace orvella::features::roster
