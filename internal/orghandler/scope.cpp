// A teacher's own views, limited to the teaching scope, and the class guard behind them.
#include <string>

#include "pkg/text/text.h"
#include "internal/middleware/caller.h"
#include "internal/auth/auth.h"
#include "internal/middleware/middleware.h"
#include "internal/orghandler/common.h"
#include "internal/orghandler/orghandler.h"
#include "internal/repository/roster/class_assignments.h"
#include "internal/repository/roster/org.h"
#include "internal/repository/roster/teaching_scope.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"

namespace orvella::orghandler {

const auth::Claims* ClaimsUser(web::Context& c) {
  const auth::Claims* claims = middleware::FindCaller(c);
  if (claims == nullptr || claims->user_id == 0) {
    c.AbortWithError(401, "unauthorized");
    return nullptr;
  }
  return claims;
}

bool RequireTeacherClassAccess(web::Context& c, repository::Store& store, int64_t class_id) {
  const auth::Claims* claims = ClaimsUser(c);
  if (claims == nullptr) return false;
  if (claims->role == "admin") return true;
  bool allowed = false;
  try {
    allowed = repository::TeacherCanAccessClass(store, claims->user_id, class_id);
  } catch (const std::exception& e) {
    log::Error("teaching scope check failed",
               {{"user_id", claims->user_id}, {"error", pg::ErrorMessage(e)}});
    c.AbortWithError(500, "scope check failed");
    return false;
  }
  if (!allowed) {
    c.AbortWithError(403, "class not in teaching scope");
    return false;
  }
  return true;
}

int64_t MyClassID(web::Context& c) {
  const int64_t v = text::ParseInt64(c.Param("id")).value_or(0);
  if (v <= 0) {
    c.AbortWithError(400, "invalid class id");
    return 0;
  }
  return v;
}

void Handler::MyTeachingScope(web::Context& c) const {
  const auth::Claims* claims = ClaimsUser(c);
  if (claims == nullptr) return;
  if (claims->role == "admin") {
    repository::TeacherScope scope;
    scope.user_id = claims->user_id;
    return c.JSON(200, TeacherScopeJSON(scope, true));
  }
  try {
    c.JSON(200, TeacherScopeJSON(repository::ResolveTeacherScope(*store, claims->user_id), false));
  } catch (const std::exception& e) {
    detail::FailWith(c, 500, "resolve scope failed", e);
  }
}

void Handler::MyClassStudents(web::Context& c) const {
  const int64_t class_id = MyClassID(c);
  if (class_id == 0 || !RequireTeacherClassAccess(c, *store, class_id)) return;
  try {
    // Unlike the administrators' list, a class without students answers "items": null.
    web::ojson items;
    for (const auto& s : repository::ListOrgStudents(*store, class_id)) {
      items.push_back(OrgStudentJSON(s));
    }
    c.JSON(200, web::ojson{{"items", std::move(items)}});
  } catch (const std::exception& e) {
    detail::FailWith(c, 500, "list failed", e);
  }
}

void Handler::MyClassTextbookAssignments(web::Context& c) const {
  const int64_t class_id = MyClassID(c);
  if (class_id == 0 || !RequireTeacherClassAccess(c, *store, class_id)) return;
  try {
    web::ojson items = web::ojson::array();
    for (const auto& a : repository::ListClassTextbookAssignments(*store, class_id)) {
      items.push_back(a);
    }
    c.JSON(200, web::ojson{{"items", std::move(items)}});
  } catch (const std::exception& e) {
    detail::FailWith(c, 500, "list failed", e);
  }
}

}  // namespace orvella::orghandler
