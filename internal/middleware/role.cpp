/*
 * Decides whether the caller may reach a handler, from the claims and the access LoadUserAccess
 * stored. Most guards are fixed role lists passed to RequireRoles, which asks RoleAllowed;
 * RequireGov judges permission codes instead, and RequireStaff only turns students away. Guards
 * belong after LoadUserAccess: before it, the token's own role would count and custom groups would
 * not.
 */
#include "internal/middleware/role.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "internal/middleware/access.h"
#include "internal/middleware/caller.h"
#include "internal/middleware/middleware.h"
#include "internal/runtime/auth/auth.h"
#include "internal/runtime/rbac/rbac.h"

namespace orvella::middleware {
namespace {

bool Contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

bool RoleAllowed(const web::Context& c, const auth::Claims& claims,
                 const std::vector<std::string>& roles) {
  if (Contains(roles, claims.role)) return true;
  const UserAccessContext* access = CurrentUserAccess(c);
  // Codes of a system group never widen access here; such a user is judged by role alone.
  if (access == nullptr || !access->is_custom_role) return false;
  for (const auto& role : roles) {
    const auto& required = rbac::PermissionsForRole(role);
    // all_of is true for an empty range, so without this skip a role with no listed permissions
    // would admit every user of a custom group.
    if (required.empty()) continue;
    bool holds_all = std::all_of(required.begin(), required.end(), [&](const std::string& code) {
      return Contains(access->permissions, code);
    });
    // One role covered in full is enough. Codes are not pooled across roles: half of one list and
    // half of another admit nobody.
    if (holds_all) return true;
  }
  return false;
}

web::Handler RequireRoles(std::vector<std::string> roles) {
  // Copies of the handler share this one constant list instead of each copying the strings.
  auto set = std::make_shared<const std::vector<std::string>>(std::move(roles));
  return [set](web::Context& c) {
    const auth::Claims* claims = FindCaller(c);
    if (claims == nullptr) {
      c.AbortWithError(401, "unauthorized");
      return;
    }
    if (!RoleAllowed(c, *claims, *set)) {
      c.AbortWithError(403, "permission denied");
      return;
    }
    c.Next();
  };
}

web::Handler RequireGov() {
  return [](web::Context& c) {
    const auth::Claims* claims = FindCaller(c);
    if (claims == nullptr) {
      c.AbortWithError(401, "unauthorized");
      return;
    }
    const UserAccessContext* access = CurrentUserAccess(c);
    // The role's built-in list stands in only when no access was loaded. A loaded access with no
    // codes stays empty and is refused.
    const std::vector<std::string>& codes =
        access != nullptr ? access->permissions : rbac::PermissionsForRole(claims->role);
    bool read = false;
    bool write = false;
    for (const std::string& code : codes) {
      if (code == "school.gov.manage" || code == "upper.gov.manage") {
        // A manage code grants reading as well, so a user holding only "school.gov.manage" passes
        // a GET.
        read = write = true;
      } else if (code == "school.gov.view" || code == "upper.gov.view") {
        read = true;
      }
    }
    // Only the exact method "GET" counts as reading; HEAD, for instance, needs a manage code.
    if (!(c.req().method == "GET" ? read : write)) {
      c.AbortWithError(403, "permission denied");
      return;
    }
    c.Next();
  };
}

web::Handler RequireAdmin() { return RequireRoles({"admin"}); }
web::Handler RequireTeacher() { return RequireRoles({"admin", "teacher"}); }
web::Handler RequireExamManager() { return RequireRoles({"admin", "exam_staff"}); }
web::Handler RequireExamStaff() {
  return RequireRoles({"admin", "exam_staff", "draw_staff", "proctor", "grader"});
}
web::Handler RequireDrawStaff() { return RequireRoles({"admin", "exam_staff", "draw_staff"}); }
web::Handler RequireProctorRole() { return RequireRoles({"admin", "exam_staff", "proctor"}); }
// Proctors may read lessons but are missing from the review and experiment lists below.
web::Handler RequireLessonRead() {
  return RequireRoles({"admin", "teacher", "exam_staff", "grader", "viewer", "proctor"});
}
web::Handler RequireLessonReview() {
  return RequireRoles({"admin", "teacher", "exam_staff", "grader"});
}
web::Handler RequireExperimentRead() {
  return RequireRoles({"admin", "teacher", "exam_staff", "grader", "viewer"});
}
web::Handler RequireGraderRole() {
  return RequireRoles({"admin", "exam_staff", "teacher", "grader"});
}
web::Handler RequireUpperViewer() { return RequireRoles({"admin", "viewer"}); }
// The one list here without "admin": an administrator's role does not open student routes.
web::Handler RequireStudent() { return RequireRoles({"student"}); }

web::Handler RequireStaff() {
  return [](web::Context& c) {
    const auth::Claims* claims = FindCaller(c);
    if (claims == nullptr) {
      c.AbortWithError(401, "unauthorized");
      return;
    }
    // Compares the role only, so a staff user with a custom group or an unfamiliar role passes
    // without a permission lookup.
    if (claims->role == "student") {
      c.AbortWithError(403, "permission denied");
      return;
    }
    c.Next();
  };
}

}  // namespace orvella::middleware
