/*
 * Guards class routes by the caller's role claim first and by a lookup of the teaching scope
 * second, and reads the class ID from the path.
 */
#include "internal/services/roster/classaccess/class_access.h"

#include "internal/middleware/caller.h"
#include "internal/repository/roster/teaching_scope.h"
#include "internal/runtime/auth/auth.h"
#include "platform/web/request.h"

namespace orvella::rosterkit {

void RequireTeacherClassAccess(web::Context& c, repository::Store& store, int64_t class_id) {
  const auth::Claims& claims = middleware::StaffCaller(c);
  if (claims.role == "admin") return;
  // Set before the lookup, so that a failing read is answered with this text.
  c.SetFailText("scope check failed");
  if (!repository::TeacherCanAccessClass(store, claims.user_id, class_id)) {
    throw web::HttpError(403, "class not in teaching scope");
  }
}

int64_t MyClassID(const web::Context& c) {
  return web::PathID(c, {.refusal = "invalid class id", .above_zero = true});
}

}  // namespace orvella::rosterkit
