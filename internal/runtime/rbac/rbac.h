// The permission catalogue: the fixed permission codes and the system role groups, one for each
// legacy role. Constant data, read-only after load and safe to read from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::rbac {

// Legacy role codes, as written in users.role and in the tokens' "role" claim.
inline constexpr std::string_view kRoleAdmin = "admin";
inline constexpr std::string_view kRoleTeacher = "teacher";
inline constexpr std::string_view kRoleExamStaff = "exam_staff";
inline constexpr std::string_view kRoleViewer = "viewer";
inline constexpr std::string_view kRoleDrawStaff = "draw_staff";
inline constexpr std::string_view kRoleProctor = "proctor";
inline constexpr std::string_view kRoleGrader = "grader";
inline constexpr std::string_view kRoleStudent = "student";

struct PermissionDef {
  std::string code;
  std::string name;
  std::string description;
  std::string category;
  int sort_order = 0;
};

struct SystemGroupDef {
  std::string code;
  std::string name;
  std::string description;
  std::string legacy_role;
  std::vector<std::string> permissions;  // in the order the group grants them
};

// The 42 permissions, in seeding order (lists sort by sort_order, which is not unique).
const std::vector<PermissionDef>& Permissions();
// The 7 system groups, in seeding order.
const std::vector<SystemGroupDef>& SystemGroups();

// The codes of the system group whose legacy role is `role`; empty for "admin" and for any role
// without a system group ("student", unknown text). The list is shared: copy it to change it.
const std::vector<std::string>& PermissionsForRole(std::string_view role);
// The code of the system group of `role`, if there is one.
std::optional<std::string> SystemGroupCodeForRole(std::string_view role);
// Whether `code` is a permission of the catalogue.
bool IsKnownPermission(std::string_view code);

}  // namespace orvella::rbac
