// The class assignments' endpoints (class_assignments.cpp).
#pragma once

#include "internal/features/roster/classassignments/classassignments.h"
#include "platform/web/web.h"

namespace orvella::features::roster::classassignments {

// Inherits the dependencies, so the methods reach the store by its plain name and a handler is
// built from them alone. The methods are const because requests share one const instance.
struct Handler : ClassAssignmentsDeps {
  // GET|POST /api/v1/org/classes/:id/experiment-assignments
  void ListClassExperimentAssignments(web::Context& c) const;
  // Answers 404 for a missing class or experiment and 409 for a repeated one.
  void CreateClassExperimentAssignment(web::Context& c) const;
  // DELETE /api/v1/org/experiment-assignments/:id
  void DeleteClassExperimentAssignment(web::Context& c) const;
  // GET|POST /api/v1/org/classes/:id/textbook-assignments
  void ListClassTextbookAssignments(web::Context& c) const;
  void CreateClassTextbookAssignment(web::Context& c) const;
  // DELETE /api/v1/org/textbook-assignments/:id
  void DeleteClassTextbookAssignment(web::Context& c) const;
};

}  // namespace orvella::features::roster::classassignments
