// A teacher's own views, limited to the teaching scope, and the class guard behind them.
#include <nlohmann/json.hpp>
#include <string>

#include "internal/auth/auth.h"
#include "internal/middleware/caller.h"
#include "internal/orghandler/orghandler.h"
#include "internal/repository/roster/class_assignments.h"
#include "internal/repository/roster/org.h"
#include "internal/repository/roster/teaching_scope.h"
#include "platform/web/request.h"

namespace orvella::orghandler {

// Returns silently when access is granted and throws otherwise, so it must run before any data of
// the class is read. For a teacher it leaves the fail text at "scope check failed"; callers set
// their own text afterwards.
void RequireTeacherClassAccess(web::Context& c, repository::Store& store, int64_t class_id) {
  const auth::Claims& claims = middleware::StaffCaller(c);
  // Administrators pass before the store is asked, so for them a class id that does not exist is
  // not noticed here.
  if (claims.role == "admin") return;
  c.SetFailText("scope check failed");
  if (!repository::TeacherCanAccessClass(store, claims.user_id, class_id)) {
    throw web::HttpError(403, "class not in teaching scope");
  }
}

int64_t MyClassID(const web::Context& c) {
  const int64_t v = web::PathInt(c);
  if (v <= 0) throw web::HttpError(400, "invalid class id");
  return v;
}

void Handler::MyTeachingScope(web::Context& c) const {
  const auth::Claims& claims = middleware::StaffCaller(c);
  // An administrator's scope is not resolved: the reply carries only the user id and the flag
  // true, and the flag is false for a teacher's resolved scope.
  if (claims.role == "admin") {
    repository::TeacherScope scope;
    scope.user_id = claims.user_id;
    return c.JSON(200, ToJSON(scope, true));
  }
  c.JSON(200, ToJSON(repository::ResolveTeacherScope(store, claims.user_id), false));
}

void Handler::MyClassStudents(web::Context& c) const {
  const int64_t class_id = MyClassID(c);
  RequireTeacherClassAccess(c, store, class_id);
  c.SetFailText("list failed");
  // Unlike the administrators' list, a class without students answers "items": null.
  web::ojson items;
  for (const auto& s : repository::ListOrgStudents(store, class_id)) items.push_back(ToJSON(s));
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

void Handler::MyClassTextbookAssignments(web::Context& c) const {
  const int64_t class_id = MyClassID(c);
  RequireTeacherClassAccess(c, store, class_id);
  c.SetFailText("list failed");
  // An explicit array, so a class without assignments answers [], unlike MyClassStudents above.
  web::ojson items = web::ojson::array();
  for (const auto& a : repository::ListClassTextbookAssignments(store, class_id)) {
    items.push_back(ToJSON(a));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

}  // namespace orvella::orghandler
