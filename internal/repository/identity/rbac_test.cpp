/*
 * Exercises the role-group functions against a live database: seeding the catalogue, editing
 * custom groups, assigning primary groups and deriving permissions from them. The fixture seeds
 * the catalogue before each test, so a test starts with the system groups in place and adds the
 * users it needs. Tests act through the repository functions and use raw SQL through pool() to
 * damage rows, add secondary group rows or read columns directly. Expected permission lists for
 * system roles come from the compiled catalogue in rbac::, while custom groups are compared with
 * the codes they were given.
 */
#include "internal/repository/identity/rbac.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "internal/repository/identity/users.h"
#include "internal/runtime/rbac/rbac.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using Codes = std::vector<std::string>;

// One database for the suite; every test starts from an empty catalogue and no accounts, and
// seeds the catalogue afresh (so row IDs follow the seeding order).
class RbacStore : public testing::StoreSuite {
 protected:
  RbacStore()
      : StoreSuite({"users", "user_role_groups", "role_group_permissions", "role_groups",
                    "permissions"}) {}
  // Because the catalogue is seeded here, a test that calls EnsureRBACSeed itself is running it a
  // second time; the restore and backfill tests rely on that.
  void SetUp() override {
    StoreSuite::SetUp();
    EnsureRBACSeed(store(), Soon());
  }

  // Computed at each call, so a later seeding in the same test gets its own 30 seconds.
  static pg::Deadline Soon() { return pg::DeadlineIn(std::chrono::seconds(30)); }

  // Inserts the row directly, so the account has a legacy role but no row in user_role_groups.
  // Tests need that state to see what the backfill or an assignment adds.
  int64_t AddUser(const std::string& username, const std::string& role, bool active = true) {
    return pool()
        .QueryRow("INSERT INTO users (username, role, is_active) VALUES ($1, $2, $3) RETURNING id",
                  username, role, active)[0]
        .as<int64_t>();
  }
  std::string RoleOf(int64_t user_id) {
    return pool().QueryRow("SELECT role FROM users WHERE id = $1", user_id)[0].as<std::string>();
  }
  int64_t GroupId(const std::string& code) {
    return pool().QueryRow("SELECT id FROM role_groups WHERE code = $1", code)[0].as<int64_t>();
  }
  // The single number a query answers.
  int64_t CountOf(const std::string& sql) { return pool().QueryRow(sql)[0].as<int64_t>(); }
  // The user's primary group, 0 for none.
  int64_t PrimaryOf(int64_t user_id) {
    // Query rather than QueryRow, because having no primary group is a valid answer here and not
    // an error.
    auto r = pool().Query(
        "SELECT role_group_id FROM user_role_groups WHERE user_id = $1 AND is_primary", user_id);
    return r.empty() ? 0 : r[0][0].as<int64_t>();
  }
};

TEST_F(RbacStore, SeedWritesTheCatalogueInOrder) {
  auto perms = ListPermissions(store());
  ASSERT_EQ(perms.size(), 42u);
  std::vector<std::string> order;
  for (const auto& p : perms) order.push_back(p.code);
  // Returns an iterator into order, so positions compare by rank as long as order is not changed
  // after this point.
  auto pos = [&](const char* code) { return std::find(order.begin(), order.end(), code); };
  // Equal sort orders fall back to the row ID, which follows the seeding order.
  EXPECT_LT(pos("upper.sessions.view"), pos("upper.gov.view"));
  // The exact distance of one also proves that no other permission sorts between the two.
  EXPECT_EQ(pos("school.org_grade.view") + 1, pos("school.teach_buddy.view"));
  EXPECT_LT(pos("school.teach_buddy.manage"), pos("school.gov.view"));
  // is_sorted accepts equal neighbours, so this checks sort_order alone; the order within a tie is
  // covered by the position checks above.
  EXPECT_TRUE(std::is_sorted(perms.begin(), perms.end(), [](const auto& a, const auto& b) {
    return a.sort_order < b.sort_order;
  }));

  // Groups can be matched with the catalogue by index because the list gives system groups by ID,
  // and the seed inserted them in catalogue order into an empty table.
  auto groups = ListRoleGroups(store());
  ASSERT_EQ(groups.size(), 7u);
  for (size_t i = 0; i < groups.size(); ++i) {
    const auto& g = groups[i];
    const auto& def = rbac::SystemGroups()[i];
    EXPECT_EQ(g.code, def.code);
    EXPECT_TRUE(g.is_system);
    EXPECT_EQ(g.legacy_role, def.legacy_role);
    EXPECT_EQ(g.user_count, 0);
    EXPECT_FALSE(g.created_at.empty());
    Codes want = def.permissions;  // read back by the permissions' sort order
    // The catalogue declares codes in an order of its own, so the expected list is ranked by the
    // positions read from the database before the two are compared.
    std::sort(want.begin(), want.end(),
              [&](const auto& a, const auto& b) { return pos(a.c_str()) < pos(b.c_str()); });
    EXPECT_EQ(g.permissions, want) << g.code;
  }
  // An empty list is the expected state of this group, not a sign of a failed seed;
  // AccessFollowsThePrimaryGroup sees an empty list for the role "admin" too.
  EXPECT_TRUE(groups[0].permissions.empty());  // system_admin
}

// Damages seeded rows in several ways, adds rows the catalogue does not know, then seeds again.
// Catalogue rows must return to their declared values, and all the added rows must survive.
TEST_F(RbacStore, SeedRestoresTheCatalogueAndKeepsEverythingElse) {
  int64_t teacher_group = GroupId("system_teacher");
  auto custom = CreateRoleGroup(store(), "mine", "", {"school.lab.manage"});
  pool().Exec(
      "UPDATE permissions SET name = 'changed', sort_order = 1 WHERE code = 'school.exam.view'");
  // The code is left alone while the name and legacy role change, so the seed has to find the row
  // by its code and write both columns back.
  pool().Exec(
      "UPDATE role_groups SET name = 'changed', legacy_role = 'x' WHERE code = 'system_proctor'");
  pool().Exec(
      "DELETE FROM role_group_permissions WHERE role_group_id = $1 AND permission_id = "
      "(SELECT id FROM permissions WHERE code = 'school.lesson.manage')",
      teacher_group);
  // This permission and the group after it are missing from the catalogue, which makes them the
  // rows a seed that cleaned up would remove.
  pool().Exec("INSERT INTO permissions (code, name) VALUES ('school.retired', 'old')");
  pool().Exec("INSERT INTO role_groups (code, name, is_system) VALUES ('system_old', 'old', TRUE)");

  EnsureRBACSeed(store(), Soon());

  // 42 catalogue permissions plus school.retired.
  EXPECT_EQ(Count("permissions"), 43);  // nothing is deleted
  auto exam_view =
      pool().QueryRow("SELECT name, sort_order FROM permissions WHERE code = 'school.exam.view'");
  EXPECT_EQ(exam_view[0].as<std::string>(), "考务查看");
  EXPECT_EQ(exam_view[1].as<int>(), 300);
  auto proctor = GetRoleGroup(store(), GroupId("system_proctor"));
  EXPECT_EQ(proctor.name, "监考员");
  EXPECT_EQ(proctor.legacy_role, "proctor");
  // The ID must not change, since users and permission rows refer to the group by it.
  EXPECT_EQ(GroupId("system_teacher"), teacher_group);
  // The 18 includes school.lesson.manage, whose row was deleted above; without the repair this
  // would be 17.
  EXPECT_EQ(GetRoleGroup(store(), teacher_group).permissions.size(), 18u);
  EXPECT_EQ(GetRoleGroup(store(), custom.id).permissions, Codes{"school.lab.manage"});
  // Seven system groups, the custom group "mine" and the added system_old.
  EXPECT_EQ(Count("role_groups"), 9);
  // A retired code stays usable for custom groups.
  EXPECT_NO_THROW(CreateRoleGroup(store(), "old codes", "", {"school.retired"}));
}

// Sets up one user for each outcome of the backfill: an active and an inactive account that get a
// group, a role without a system group, and an account that already has a primary group.
TEST_F(RbacStore, SeedBackfillsPrimaryGroupsFromLegacyRoles) {
  int64_t teacher = AddUser("t", "teacher");
  int64_t proctor = AddUser("p", "proctor", /*active=*/false);
  // No system group has the legacy role "janitor", so this user must stay without a primary group
  // and must not make the seed fail.
  int64_t odd = AddUser("o", "janitor");
  int64_t custom_holder = AddUser("c", "viewer");
  auto custom = CreateRoleGroup(store(), "c", "", {"school.exam.view"});
  // The role stays "viewer" while the primary group is custom. A backfill that looked only at the
  // role would move this user to system_viewer.
  SetUserPrimaryRoleGroup(store(), custom_holder, custom.id);

  // Before the backfill the role decides alone.
  auto before = GetUserAccess(store(), teacher, "teacher");
  EXPECT_EQ(before.primary_group_id, 0);
  EXPECT_FALSE(before.is_custom_role);
  EXPECT_EQ(before.permissions, rbac::PermissionsForRole("teacher"));

  EnsureRBACSeed(store(), Soon());

  EXPECT_EQ(PrimaryOf(teacher), GroupId("system_teacher"));
  EXPECT_EQ(PrimaryOf(proctor), GroupId("system_proctor"));
  EXPECT_EQ(PrimaryOf(odd), 0);
  EXPECT_EQ(PrimaryOf(custom_holder), custom.id);
  EXPECT_EQ(RoleOf(custom_holder), "viewer");
  EXPECT_EQ(GetUserAccess(store(), teacher, "teacher").primary_group_id, GroupId("system_teacher"));

  // Many accounts at once, one of them already holding its system group as a secondary group.
  pool().Exec(
      "INSERT INTO users (username, password_hash, display_name, role, is_active) "
      "SELECT 'bulk' || g, 'x', 'bulk', 'viewer', TRUE FROM generate_series(1, 2000) g");
  // The backfill meets this user without a primary group but with the very pair of user and group
  // it wants to assign.
  pool().Exec(
      "INSERT INTO user_role_groups (user_id, role_group_id, is_primary) "
      "SELECT id, $1, FALSE FROM users WHERE username = 'bulk1'",
      GroupId("system_viewer"));
  EnsureRBACSeed(store(), Soon());
  // The join gives one line for each primary row: a user left out would lower the count below
  // 2000, and a second primary row would raise it.
  EXPECT_EQ(CountOf("SELECT count(*) FROM users u JOIN user_role_groups ur ON ur.user_id = u.id "
                    "AND ur.is_primary WHERE u.username LIKE 'bulk%'"),
            2000);
  // The backfill derives the group from the role, so the role itself must come out unchanged.
  EXPECT_EQ(CountOf("SELECT count(*) FROM users WHERE username LIKE 'bulk%' AND role <> 'viewer'"),
            0);
}

TEST_F(RbacStore, CreateRoleGroupChecksCodesAsOneUnit) {
  int64_t groups_before = Count("role_groups");
  try {
    // The valid code comes first, so a creation that stored codes one by one before failing would
    // leave traces for the counts below to find.
    CreateRoleGroup(store(), "bad", "", {"school.exam.view", "school.nope"});
    FAIL() << "created with an unknown code";
  } catch (const InvalidPermission& e) {
    EXPECT_STREQ(e.what(), "invalid permission: school.nope");
    EXPECT_EQ(e.code(), "school.nope");
  }
  EXPECT_EQ(Count("role_groups"), groups_before);
  // Restricted to custom groups, because the seed's own permission rows would otherwise be
  // counted. At this point no custom group exists, so the answer must be 0.
  EXPECT_EQ(CountOf("SELECT count(*) FROM role_group_permissions rgp JOIN role_groups g "
                    "ON g.id = rgp.role_group_id WHERE NOT g.is_system"),
            0);

  struct Case {
    Codes given;
    Codes stored;  // by sort order, each once
  };
  // The cases are an empty list, codes given against their sort order, and a repeated code. For
  // instance, draw before dashboard comes back as dashboard before draw.
  const Case cases[] = {
      {{}, {}},
      {{"school.exam.draw", "school.dashboard.view"},
       {"school.dashboard.view", "school.exam.draw"}},
      {{"school.exam.view", "school.exam.view"}, {"school.exam.view"}},
  };
  for (const auto& c : cases) {
    // The same name is used in all three rounds, so creation must also accept a name that another
    // group already has.
    auto g = CreateRoleGroup(store(), "名字 ", " desc", c.given);
    EXPECT_EQ(g.permissions, c.stored);
    EXPECT_FALSE(g.is_system);
    EXPECT_TRUE(g.code.empty());
    EXPECT_TRUE(g.legacy_role.empty());
    EXPECT_EQ(g.name, "名字 ");  // taken as given
    EXPECT_EQ(g.description, " desc");
    // Reads the group again, so that the returned value is shown to match what was stored and not
    // merely the input.
    EXPECT_EQ(GetRoleGroup(store(), g.id).permissions, c.stored);
  }
}

TEST_F(RbacStore, UpdateRoleGroupChangesOnlyCustomGroupsAndOnlyWhole) {
  auto g = CreateRoleGroup(store(), "a", "d", {"school.exam.view"});

  // Name, description and codes all differ from the stored ones, and the bad code comes last. The
  // three checks below show that none of the earlier changes stayed.
  EXPECT_THROW(UpdateRoleGroup(store(), g.id, "b", "e", {"school.exam.draw", "bogus"}),
               InvalidPermission);
  auto kept = GetRoleGroup(store(), g.id);
  EXPECT_EQ(kept.name, "a");
  EXPECT_EQ(kept.description, "d");
  EXPECT_EQ(kept.permissions, Codes{"school.exam.view"});

  // The new list replaces the old one and is not merged with it: school.exam.view is gone
  // afterwards.
  auto changed = UpdateRoleGroup(store(), g.id, "b", "e", {"school.grade.query"});
  EXPECT_EQ(changed.name, "b");
  EXPECT_EQ(changed.permissions, Codes{"school.grade.query"});

  int64_t teacher_group = GroupId("system_teacher");
  // The empty list would strip the group of its codes if the refusal came too late; the count of
  // 18 shows that it did not.
  EXPECT_THROW(UpdateRoleGroup(store(), teacher_group, "x", "", {}), SystemRoleGroup);
  EXPECT_EQ(GetRoleGroup(store(), teacher_group).permissions.size(), 18u);
  EXPECT_THROW(UpdateRoleGroup(store(), 999999, "x", "", {}), RoleGroupNotFound);
  // UserAccess uses 0 for "no primary group", so looking it up must fail and not find a row.
  EXPECT_THROW(GetRoleGroup(store(), 0), RoleGroupNotFound);
}

TEST_F(RbacStore, DeleteRoleGroupRefusesSystemAndHeldGroups) {
  EXPECT_THROW(DeleteRoleGroup(store(), GroupId("system_viewer")), SystemRoleGroup);
  EXPECT_THROW(DeleteRoleGroup(store(), 999999), RoleGroupNotFound);

  auto g = CreateRoleGroup(store(), "held", "", {"school.exam.view"});
  int64_t user = AddUser("u", "viewer");
  SetUserPrimaryRoleGroup(store(), user, g.id);
  // The primary row written just above is what blocks the deletion.
  EXPECT_THROW(DeleteRoleGroup(store(), g.id), RoleGroupAssigned);

  // A non-primary row counts as holding the group too.
  SetUserPrimaryRoleGroup(store(), user, GroupId("system_viewer"));
  pool().Exec("INSERT INTO user_role_groups (user_id, role_group_id) VALUES ($1, $2)", user, g.id);
  EXPECT_THROW(DeleteRoleGroup(store(), g.id), RoleGroupAssigned);
  // Removed by SQL, because assigning a primary group leaves this kind of secondary row in place.
  pool().Exec("DELETE FROM user_role_groups WHERE role_group_id = $1", g.id);

  DeleteRoleGroup(store(), g.id);
  EXPECT_THROW(GetRoleGroup(store(), g.id), RoleGroupNotFound);
  // A second deletion is reported as not found; it does not pass silently.
  EXPECT_THROW(DeleteRoleGroup(store(), g.id), RoleGroupNotFound);
}

TEST_F(RbacStore, AssigningAPrimaryGroup) {
  int64_t user = AddUser("u", "teacher");
  auto custom = CreateRoleGroup(store(), "c", "", {"school.exam.view"});

  SetUserPrimaryRoleGroup(store(), user, GroupId("system_proctor"));
  EXPECT_EQ(RoleOf(user), "proctor");
  SetUserPrimaryRoleGroup(store(), user, custom.id);
  EXPECT_EQ(RoleOf(user), "proctor");  // a custom group keeps the legacy role
  // One row after two assignments: the previous primary row is dropped and not kept as a secondary
  // one.
  EXPECT_EQ(
      CountOf("SELECT count(*) FROM user_role_groups WHERE user_id = " + std::to_string(user)), 1);

  // An unknown group must be refused before the current primary row is touched, which the next
  // check confirms.
  EXPECT_THROW(SetUserPrimaryRoleGroup(store(), user, 999999), RoleGroupNotFound);
  EXPECT_EQ(PrimaryOf(user), custom.id);
  EXPECT_THROW(SetUserPrimaryRoleGroup(store(), 999999, custom.id), std::exception);
  EXPECT_THROW(SetUserPrimaryRoleGroupByCode(store(), user, "system_none"), pg::NoRows);

  // Order: primary first, then system groups, then by ID.
  pool().Exec("INSERT INTO user_role_groups (user_id, role_group_id) VALUES ($1, $2), ($1, $3)",
              user, GroupId("system_grader"), GroupId("system_viewer"));
  SetUserPrimaryRoleGroupByCode(store(), user, "system_grader");  // turns its row primary
  auto custom2 = CreateRoleGroup(store(), "c2", "", {});
  pool().Exec("INSERT INTO user_role_groups (user_id, role_group_id) VALUES ($1, $2)", user,
              custom2.id);
  auto list = ListUserRoleGroups(store(), user);
  std::vector<std::pair<int64_t, bool>> got;
  for (const auto& s : list) got.emplace_back(s.id, s.is_primary);
  // The grader comes first because it is primary, the viewer next as a system group, and custom2
  // last. The group "c" is absent, since promoting the grader removed its primary row.
  EXPECT_EQ(got, (std::vector<std::pair<int64_t, bool>>{{GroupId("system_grader"), true},
                                                        {GroupId("system_viewer"), false},
                                                        {custom2.id, false}}));
  EXPECT_EQ(list[0].code, "system_grader");
  EXPECT_EQ(list[0].legacy_role, "grader");
  EXPECT_EQ(RoleOf(user), "grader");
  EXPECT_TRUE(ListUserRoleGroups(store(), 999999).empty());

  auto counts = ListRoleGroups(store());
  std::map<int64_t, int64_t> user_count;
  for (const auto& g : counts) user_count[g.id] = g.user_count;
  EXPECT_EQ(user_count[GroupId("system_viewer")], 1);  // non-primary rows count too
  // The row for "c" disappeared when the grader became primary, so its count is back to 0.
  EXPECT_EQ(user_count[custom.id], 0);
}

TEST_F(RbacStore, SyncFromLegacyRole) {
  int64_t user = AddUser("u", "teacher");
  // Neither "student" nor the empty role has a system group. Both calls must return normally and
  // leave the user without a primary group.
  SyncUserPrimaryRoleGroupFromLegacyRole(store(), user, "student");
  SyncUserPrimaryRoleGroupFromLegacyRole(store(), user, "");
  EXPECT_EQ(PrimaryOf(user), 0);
  SyncUserPrimaryRoleGroupFromLegacyRole(store(), user, "grader");
  EXPECT_EQ(PrimaryOf(user), GroupId("system_grader"));
  EXPECT_EQ(RoleOf(user), "grader");

  // An unknown role followed by a known one in a single transaction: the first call must not abort
  // the transaction, or the second could not take effect.
  pool().WithTx([&](pg::Work& tx) {
    SyncUserPrimaryRoleGroupFromLegacyRole(tx, user, "nobody");
    SyncUserPrimaryRoleGroupFromLegacyRole(tx, user, "draw_staff");
  });
  EXPECT_EQ(PrimaryOf(user), GroupId("system_draw_staff"));
  EXPECT_EQ(GetRoleGroupByLegacyRole(store(), "draw_staff").code, "system_draw_staff");
  // The direct lookup throws for the same role that the sync above passed over.
  EXPECT_THROW(GetRoleGroupByLegacyRole(store(), "student"), RoleGroupNotFound);
}

TEST_F(RbacStore, ThePrimaryGroupOfTheLastActiveAdminKeepsTheAdminRole) {
  int64_t admin = AddUser("a", "admin");
  // An inactive administrator must not count as a remaining one; if it did, the demotion below
  // would be allowed.
  AddUser("retired", "admin", /*active=*/false);
  auto custom = CreateRoleGroup(store(), "c", "", {"school.exam.view"});

  EXPECT_THROW(SetUserPrimaryRoleGroup(store(), admin, GroupId("system_teacher")), LastActiveAdmin);
  EXPECT_EQ(RoleOf(admin), "admin");
  EXPECT_EQ(PrimaryOf(admin), 0);
  // Allowed although this is the last active administrator, because the group's legacy role is
  // "admin" as well and nothing is taken away.
  SetUserPrimaryRoleGroup(store(), admin, GroupId("system_admin"));
  SetUserPrimaryRoleGroup(store(), admin, custom.id);  // keeps the role "admin"
  EXPECT_EQ(RoleOf(admin), "admin");

  // Two administrators demoted at once: one of them stays. A transaction of the test holds the
  // administrators' rows until both demotions are waiting, so they meet head-on.
  int64_t second = AddUser("b", "admin");
  int64_t teacher_group = GroupId("system_teacher");
  // The connection is declared before the transaction that runs on it, so the transaction is
  // destroyed first.
  pg::Pool::Conn holder = pool().Acquire();
  pg::Work hold(*holder);
  hold.exec("SELECT id FROM users WHERE role = 'admin' AND is_active FOR UPDATE");
  auto demote = [&](int64_t id) {
    // The ID is captured by copy because the parameter is gone once demote returns, while the
    // thread still runs. Errors other than LastActiveAdmin travel through the future and surface
    // at get().
    return std::async(std::launch::async, [&, id] {
      try {
        SetUserPrimaryRoleGroup(store(), id, teacher_group);
        return true;
      } catch (const LastActiveAdmin&) {
        return false;
      }
    });
  };
  auto a = demote(admin);
  auto b = demote(second);
  // Polls until two sessions of this database wait for a lock, which means that both demotions
  // have started and are blocked. With 3000 rounds of 10 ms the pauses add up to 30 seconds at
  // most, after which the test goes on regardless.
  for (int i = 0; i < 3000 && CountOf("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                      "current_database() AND wait_event_type = 'Lock'") < 2;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  hold.commit();
  // The results must differ: one demotion succeeds and the other is refused. Two successes would
  // leave no administrator, and two refusals would mean that they blocked each other.
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(CountOf("SELECT count(*) FROM users WHERE role = 'admin' AND is_active"), 1);
}

TEST_F(RbacStore, AccessFollowsThePrimaryGroup) {
  int64_t user = AddUser("u", "viewer");
  SetUserPrimaryRoleGroup(store(), user, GroupId("system_viewer"));
  // A system group: the catalogue judges the role the caller passes.
  auto sys = GetUserAccess(store(), user, "teacher");
  EXPECT_EQ(sys.primary_group_id, GroupId("system_viewer"));
  EXPECT_FALSE(sys.is_custom_role);
  EXPECT_EQ(sys.legacy_role, "viewer");
  EXPECT_EQ(sys.permissions, rbac::PermissionsForRole("teacher"));

  auto custom = CreateRoleGroup(store(), "c", "",
                                {"school.exam.draw", "school.dashboard.view", "school.exam.view"});
  SetUserPrimaryRoleGroup(store(), user, custom.id);
  auto cus = GetUserAccess(store(), user, "viewer");
  EXPECT_EQ(cus.primary_group_id, custom.id);
  EXPECT_TRUE(cus.is_custom_role);
  EXPECT_TRUE(cus.legacy_role.empty());
  // CreateRoleGroup returned its codes by sort order, so this equality also checks that access
  // lists use that order.
  EXPECT_EQ(cus.permissions, custom.permissions);

  // A custom group without codes grants nothing; access must not fall back to the catalogue list
  // of "viewer".
  auto empty = CreateRoleGroup(store(), "none", "", {});
  SetUserPrimaryRoleGroup(store(), user, empty.id);
  EXPECT_TRUE(GetUserAccess(store(), user, "viewer").permissions.empty());

  int64_t admin = AddUser("a", "admin");
  auto adm = GetUserAccess(store(), admin, "admin");
  EXPECT_EQ(adm.primary_group_id, 0);
  // An empty list alone does not tell an administrator from the holder of the empty group above;
  // primary_group_id does.
  EXPECT_TRUE(adm.permissions.empty());
}

TEST_F(RbacStore, LoadAccountAccessReadsTheAccountAsItIsNow) {
  EXPECT_FALSE(LoadAccountAccess(store(), 999999).has_value());

  int64_t user = AddUser("u", "teacher", /*active=*/false);
  pool().Exec("UPDATE users SET must_change_password = NULL WHERE id = $1", user);
  auto plain = LoadAccountAccess(store(), user);
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->is_active);
  EXPECT_FALSE(plain->must_change_password);  // NULL reads as false
  EXPECT_EQ(plain->role, "teacher");
  EXPECT_EQ(plain->access.primary_group_id, 0);
  EXPECT_EQ(plain->access.permissions, rbac::PermissionsForRole("teacher"));

  pool().Exec("UPDATE users SET is_active = TRUE, must_change_password = TRUE WHERE id = $1", user);
  // Assigning the system group also rewrites users.role, so the load below finds "grader" without
  // being told the role.
  SetUserPrimaryRoleGroup(store(), user, GroupId("system_grader"));
  auto sys = LoadAccountAccess(store(), user);
  EXPECT_TRUE(sys->is_active);
  EXPECT_TRUE(sys->must_change_password);
  EXPECT_EQ(sys->role, "grader");
  EXPECT_EQ(sys->access.permissions, rbac::PermissionsForRole("grader"));

  auto custom = CreateRoleGroup(store(), "c", "", {"school.exam.proctor", "school.exam.view"});
  SetUserPrimaryRoleGroup(store(), user, custom.id);
  auto cus = LoadAccountAccess(store(), user);
  // The custom group leaves the role at "grader", so the permissions below can come only from the
  // group's stored codes.
  EXPECT_EQ(cus->role, "grader");
  EXPECT_TRUE(cus->access.is_custom_role);
  EXPECT_EQ(cus->access.permissions, (Codes{"school.exam.view", "school.exam.proctor"}));
}

}  // namespace
}  // namespace orvella::repository
