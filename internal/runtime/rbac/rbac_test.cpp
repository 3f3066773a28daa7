/*
 * Pins the catalogue's contents so that an edit to the tables which breaks a dependent rule fails
 * here. The cases check the rules that tie groups to permissions, then selected texts and the
 * seeding order, and last the lookups by role. The counts are exact, so adding or removing a
 * permission or a group means updating them too.
 */
#include "internal/runtime/rbac/rbac.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvella::rbac {
namespace {

TEST(Catalogue, PermissionCodesAreUniqueAndSystemGroupsUseOnlyThem) {
  const auto& perms = Permissions();
  ASSERT_EQ(perms.size(), 42u);
  std::set<std::string> codes;
  for (const auto& p : perms) {
    // insert reports false in .second when the code is already in the set, which is how a
    // duplicate shows up.
    EXPECT_TRUE(codes.insert(p.code).second) << "duplicate " << p.code;
    EXPECT_FALSE(p.name.empty()) << p.code;
    EXPECT_TRUE(IsKnownPermission(p.code));
  }
  EXPECT_FALSE(IsKnownPermission("school.nothing"));
  EXPECT_FALSE(IsKnownPermission(""));

  const auto& groups = SystemGroups();
  ASSERT_EQ(groups.size(), 7u);
  // Role lookups are keyed by legacy role, so a role used by two groups would hide one of them.
  std::set<std::string> roles;
  for (const auto& g : groups) {
    EXPECT_TRUE(roles.insert(g.legacy_role).second) << g.legacy_role;
    std::set<std::string> seen;
    // Each granted code must be in the catalogue and appear once within its group; different
    // groups may share a code, as they do with school.dashboard.view.
    for (const auto& c : g.permissions) {
      EXPECT_TRUE(codes.count(c)) << g.code << " grants unknown " << c;
      EXPECT_TRUE(seen.insert(c).second) << g.code << " repeats " << c;
    }
  }
  // Codes that exist for custom groups only.
  for (const char* only_custom : {"school.lab.manage", "school.rbac.manage", "school.user.manage",
                                  "upper.ops.manage", "upper.gov.manage"}) {
    // Adding one of these codes to a system group would hand it to every user of that legacy role.
    for (const auto& g : groups) {
      for (const auto& c : g.permissions) EXPECT_NE(c, only_custom) << g.code;
    }
  }
}

TEST(Catalogue, TextsAndSortOrdersThatListsDependOn) {
  // The pointers stay valid because Permissions() returns a reference to one static vector.
  std::map<std::string, const PermissionDef*> by_code;
  for (const auto& p : Permissions()) by_code[p.code] = &p;
  EXPECT_EQ(by_code["school.ota.manage"]->name, "OTA 升级");
  EXPECT_EQ(by_code["school.teach_buddy.view"]->name, "教学 Buddy 查看");
  EXPECT_EQ(by_code["school.subject.manage"]->description, "维护平台学科主数据（教育部课程科目）");
  EXPECT_EQ(by_code["upper.sessions.view"]->sort_order, 30);
  EXPECT_EQ(by_code["upper.gov.view"]->sort_order, 30);
  EXPECT_EQ(by_code["school.teach_buddy.view"]->sort_order, 240);
  EXPECT_EQ(by_code["school.dashboard.view"]->category, "校级平台");
  // Seeding order is the list's order: the equal sort orders keep sessions before gov.
  std::vector<std::string> order;
  for (const auto& p : Permissions()) order.push_back(p.code);
  EXPECT_LT(std::find(order.begin(), order.end(), "upper.sessions.view"),
            std::find(order.begin(), order.end(), "upper.gov.view"));
}

TEST(Catalogue, RoleLookups) {
  struct Case {
    std::string role;
    std::optional<std::string> group;
    size_t count;
  };
  // Admin and student both have a count of 0 and differ only in the group. "Admin" with a capital
  // finds nothing, which pins case-sensitive matching.
  const Case cases[] = {
      {"admin", "system_admin", 0},
      {"teacher", "system_teacher", 18},
      {"exam_staff", "system_exam_staff", 6},
      {"viewer", "system_viewer", 12},
      {"draw_staff", "system_draw_staff", 3},
      {"proctor", "system_proctor", 3},
      {"grader", "system_grader", 3},
      {"student", std::nullopt, 0},
      {"", std::nullopt, 0},
      {"Admin", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SystemGroupCodeForRole(c.role), c.group) << c.role;
    EXPECT_EQ(PermissionsForRole(c.role).size(), c.count) << c.role;
  }
  // Compares the whole list, order included, since callers receive codes in the order the group
  // grants them.
  EXPECT_EQ(
      PermissionsForRole("draw_staff"),
      (std::vector<std::string>{"school.dashboard.view", "school.exam.view", "school.exam.draw"}));
  // For the longer lists, the first and last codes stand in for the full order.
  EXPECT_EQ(PermissionsForRole("teacher").front(), "school.dashboard.view");
  EXPECT_EQ(PermissionsForRole("teacher").back(), "school.gov.manage");
  EXPECT_EQ(PermissionsForRole("viewer").back(), "upper.gov.view");
}

}  // namespace
}  // namespace orvella::rbac
