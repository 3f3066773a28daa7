// The teaching scope's endpoints (teaching_scope.cpp).
#pragma once

#include "internal/features/roster/teachingscope/teachingscope.h"
#include "platform/web/web.h"

namespace orvella::features::roster::teachingscope {

struct Handler : TeachingScopeDeps {
  // GET /api/v1/org/my/teaching-scope
  void MyTeachingScope(web::Context& c) const;
  // GET /api/v1/org/my/classes/:id/students
  void MyClassStudents(web::Context& c) const;
  // GET /api/v1/org/my/classes/:id/textbook-assignments
  void MyClassTextbookAssignments(web::Context& c) const;
};

}  // namespace orvella::features::roster::teachingscope
