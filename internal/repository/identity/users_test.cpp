/*
 * Runs the account store against a real PostgreSQL database, since its rules live in SQL,
 * constraints and row locks as much as in C++. Tests create accounts through the store and use
 * direct SQL to set or read what its interface doesn't expose. They cover column mapping, error
 * types, the last-admin rule with and without concurrency, list filters with paging, and
 * jurisdiction scopes. Where a test runs several cases over the same tables, it either truncates
 * users before each one or shares a fixed set of accounts.
 */
#include "internal/repository/identity/users.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/identity/registered_schools_read.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using namespace std::chrono_literals;

// One migrated database for the suite; every test starts from empty account tables.
class UsersStore : public testing::StoreSuite {
 protected:
  UsersStore()
      : StoreSuite(
            {"users", "user_jurisdiction_scopes", "registered_schools", "majors", "colleges"}) {}

  // Accounts start active and without a college or major, so a test that needs an inactive one
  // deactivates it afterwards.
  User Make(const std::string& username, const std::string& role,
            const std::string& display_name = "") {
    return CreateUser(store(), username, "$2b$04$hash", display_name, role, "", "", 0, 0);
  }
  // Active and Role read the column directly, so a mistake in the store's own column mapping can't
  // hide a wrong write.
  bool Active(int64_t id) {
    return pool().QueryRow("SELECT is_active FROM users WHERE id = $1", id)[0].as<bool>();
  }
  std::string Role(int64_t id) {
    return pool().QueryRow("SELECT role FROM users WHERE id = $1", id)[0].as<std::string>();
  }
  // Returns the new ID, though JurisdictionScopes ignores it and uses the literals 1 to 9, which
  // holds only while the table's sequence starts at 1.
  int64_t AddChild(const std::string& code, const std::string& status) {
    return pool()
        .QueryRow(
            "INSERT INTO registered_schools (school_code, status) VALUES ($1, $2) "
            "RETURNING id",
            code, status)[0]
        .as<int64_t>();
  }
};

// Keeps the order of the list, so comparing the names checks the sorting too.
std::vector<std::string> Names(const std::vector<User>& users) {
  std::vector<std::string> out;
  for (const User& u : users) out.push_back(u.username);
  return out;
}

// Goes through two accounts: one with each field given a different value, so that two swapped
// columns would show, and one with NULLs, login figures and a primary group.
TEST_F(UsersStore, CreateAndGetReadEveryColumn) {
  int64_t college = pool()
                        .QueryRow("INSERT INTO colleges (name) VALUES ('理学院') RETURNING id")[0]
                        .as<int64_t>();
  // The major belongs to the college just made, so the pair given to CreateUser is consistent.
  int64_t major = pool()
                      .QueryRow(
                          "INSERT INTO majors (college_id, name) VALUES ($1, '化学') "
                          "RETURNING id",
                          college)[0]
                      .as<int64_t>();
  User u = CreateUser(store(), "13800000001", "$2b$04$hash", "王老师", "teacher", "chemistry",
                      "w@example.com", college, major);
  EXPECT_GT(u.id, 0);
  EXPECT_EQ(u.username, "13800000001");
  EXPECT_EQ(u.display_name, "王老师");
  EXPECT_EQ(u.role, "teacher");
  EXPECT_EQ(u.subject, "chemistry");
  EXPECT_EQ(u.email, "w@example.com");
  EXPECT_EQ(u.college_id, college);
  EXPECT_EQ(u.major_id, major);
  EXPECT_EQ(u.college_name, "理学院");
  EXPECT_EQ(u.major_name, "化学");
  EXPECT_TRUE(u.is_active);
  EXPECT_FALSE(u.must_change_password);
  EXPECT_EQ(u.login_count, 0);
  EXPECT_FALSE(u.last_login_at);
  EXPECT_FALSE(u.previous_login_at);
  // A wide bound: it catches a wrong unit or time zone shift without depending on the speed of the
  // run.
  EXPECT_LT(std::chrono::system_clock::now() - u.created_at, 1min);
  // The insert names neither time, so both come from the column defaults and must agree.
  EXPECT_EQ(u.created_at, u.updated_at);

  // 0 stores NULL; NULL flags read as false; login figures and times round-trip exactly.
  User v = Make("viewer1", "viewer");
  EXPECT_TRUE(pool()
                  .QueryRow("SELECT college_id IS NULL AND major_id IS NULL FROM users "
                            "WHERE id = $1",
                            v.id)[0]
                  .as<bool>());
  // Written by SQL because no store function sets login figures. The NULL flag exercises the
  // COALESCE in the column list, and the six decimals show whether microseconds survive.
  pool().Exec(
      "UPDATE users SET must_change_password = NULL, login_count = 3, "
      "last_login_at = '2024-05-06T07:08:09.123456Z', previous_login_at = '2024-05-01T00:00:00Z' "
      "WHERE id = $1",
      v.id);
  int64_t group = pool()
                      .QueryRow("INSERT INTO role_groups (name) VALUES ('巡视组') RETURNING id")[0]
                      .as<int64_t>();
  // Only a row marked as primary is joined into the account, so is_primary has to be TRUE for the
  // group to show up.
  pool().Exec(
      "INSERT INTO user_role_groups (user_id, role_group_id, is_primary) VALUES ($1, $2, "
      "TRUE)",
      v.id, group);
  User got = GetUser(store(), v.id);
  EXPECT_FALSE(got.must_change_password);
  EXPECT_EQ(got.login_count, 3);
  ASSERT_TRUE(got.last_login_at);
  // 1714979289 is 2024-05-06T07:08:09Z. Comparing the epoch value keeps the check free of any text
  // format or session time zone.
  EXPECT_EQ(got.last_login_at->time_since_epoch(),
            std::chrono::seconds(1714979289) + std::chrono::microseconds(123456));
  ASSERT_TRUE(got.previous_login_at);
  EXPECT_EQ(got.previous_login_at->time_since_epoch(), std::chrono::seconds(1714521600));
  EXPECT_EQ(got.primary_role_group_id, group);
  EXPECT_EQ(got.primary_role_group_name, "巡视组");
  // The account has no college, so the left join yields NULL, which the select turns into 0 and an
  // empty name.
  EXPECT_EQ(got.college_id, 0);
  EXPECT_EQ(got.college_name, "");

  // Lists leave the login figures out.
  std::vector<User> listed = ListUsers(store(), "viewer");
  ASSERT_EQ(listed.size(), 1u);
  // The same account has a login count of 3 in the table, so 0 here proves that lists don't read
  // the column.
  EXPECT_EQ(listed[0].login_count, 0);
  EXPECT_FALSE(listed[0].last_login_at);
  EXPECT_EQ(listed[0].primary_role_group_name, "巡视组");
}

// Checks both the exception types and their texts, which callers may pass on.
TEST_F(UsersStore, ErrorsOfReadsAndWrites) {
  User a = Make("alice", "teacher");
  try {
    Make("alice", "viewer");
    FAIL() << "duplicate username created";
  } catch (const UsernameExists& e) {
    EXPECT_STREQ(e.what(), "username already exists");
  }
  // The refused insert must leave no second row behind.
  EXPECT_EQ(CountUsers(store(), "", false), 1);

  // Only one account exists, so an ID 100 higher can't belong to any.
  const int64_t missing = a.id + 100;
  try {
    // The NotFound handler stands first on purpose: if UserNotFound ever derived from NotFound,
    // that handler would catch it and fail the test.
    GetUser(store(), missing);
    FAIL() << "read a missing user";
  } catch (const NotFound&) {
    FAIL() << "the user store's not-found is its own error";
  } catch (const UserNotFound& e) {
    EXPECT_STREQ(e.what(), "user not found");
  }
  // The four writes find out in two ways: UpdateUser and DeactivateUser from the read before the
  // update, the other two from an affected row count of 0.
  EXPECT_THROW(UpdateUser(store(), missing, "x", "viewer", true, "", "", 0, 0), UserNotFound);
  EXPECT_THROW(UpdateUserPasswordEx(store(), missing, "h", true), UserNotFound);
  EXPECT_THROW(ActivateUser(store(), missing), UserNotFound);
  EXPECT_THROW(DeactivateUser(store(), missing), UserNotFound);
}

TEST_F(UsersStore, UpdatesReplaceFieldsAndKeepTheRest) {
  User a = Make("alice", "teacher", "Alice");
  // Sets updated_at a day back, before created_at, so the later comparison passes only if
  // UpdateUser writes a new time. The login count of 5 is there to show that the update leaves it
  // alone.
  pool().Exec(
      "UPDATE users SET login_count = 5, updated_at = now() - interval '1 day' "
      "WHERE id = $1",
      a.id);
  // The empty display name is a real value here: it replaces "Alice" and does not mean "keep the
  // old one".
  User b = UpdateUser(store(), a.id, "", "viewer", true, "", "a@x.io", 0, 0);
  EXPECT_EQ(b.username, "alice");
  EXPECT_EQ(b.display_name, "");
  EXPECT_EQ(b.role, "viewer");
  EXPECT_EQ(b.email, "a@x.io");
  EXPECT_EQ(b.login_count, 5);
  EXPECT_GT(b.updated_at, b.created_at);

  UpdateUserPasswordEx(store(), a.id, "$2b$04$new", true);
  pg::Row r =
      pool().QueryRow("SELECT password_hash, must_change_password FROM users WHERE id = $1", a.id);
  EXPECT_EQ(r[0].as<std::string>(), "$2b$04$new");
  EXPECT_TRUE(r[1].as<bool>());
  EXPECT_TRUE(GetUser(store(), a.id).must_change_password);
  // Called again with false, because the flag has to be cleared as well as set.
  UpdateUserPasswordEx(store(), a.id, "$2b$04$new", false);
  EXPECT_FALSE(GetUser(store(), a.id).must_change_password);

  DeactivateUser(store(), a.id);
  EXPECT_FALSE(Active(a.id));
  ActivateUser(store(), a.id);
  EXPECT_TRUE(Active(a.id));
}

// First a table of updates on the sole active admin, then deactivation and a change of who that
// last admin is.
TEST_F(UsersStore, LastActiveAdminRule) {
  struct Case {
    const char* name;
    std::string role;
    bool active;
    bool refused;
  };
  // The only active administrator (another one exists but is inactive).
  const Case cases[] = {
      {"demote to teacher", "teacher", true, true},
      {"deactivate", "admin", false, true},
      {"case differs", "Admin", true, true},
      {"stays an active admin", "admin", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh start, because the allowed case really changes the account. CASCADE
    // also empties the tables that refer to users.
    pool().Exec("TRUNCATE users RESTART IDENTITY CASCADE");
    User only = Make("root", "admin", "Root");
    User idle = Make("idle", "admin");
    // Allowed because "root" is still active. From here on "idle" has the admin role but doesn't
    // count for the rule.
    DeactivateUser(store(), idle.id);  // an inactive administrator: no rule
    // "Admin" is among the refused roles because the store compares the exact text "admin".
    if (c.refused) {
      EXPECT_THROW(UpdateUser(store(), only.id, "Changed", c.role, c.active, "", "", 0, 0),
                   LastActiveAdmin);
      // The check runs before the update, so none of the sent fields may have been stored, not
      // even the harmless display name.
      User after = GetUser(store(), only.id);
      EXPECT_EQ(after.display_name, "Root");
      EXPECT_EQ(after.role, "admin");
      EXPECT_TRUE(after.is_active);
    } else {
      EXPECT_EQ(
          UpdateUser(store(), only.id, "Changed", c.role, c.active, "", "", 0, 0).display_name,
          "Changed");
    }
  }

  pool().Exec("TRUNCATE users RESTART IDENTITY CASCADE");
  User root = Make("root", "admin");
  try {
    DeactivateUser(store(), root.id);
    FAIL() << "deactivated the last active admin";
  } catch (const LastActiveAdmin& e) {
    EXPECT_STREQ(e.what(), "cannot remove the last active admin");
  }
  EXPECT_TRUE(Active(root.id));
  // With a second active administrator the first may go; the rule then holds for the second.
  User second = Make("second", "admin");
  // Passes since "second" is active. Right after it "second" is the only active admin, so its own
  // demotion must fail.
  DeactivateUser(store(), root.id);
  EXPECT_THROW(UpdateUser(store(), second.id, "", "viewer", true, "", "", 0, 0), LastActiveAdmin);
  // The stored active flag of the account itself is not looked at: an inactive admin may be
  // changed freely.
  EXPECT_EQ(UpdateUser(store(), root.id, "", "teacher", false, "", "", 0, 0).role, "teacher");
  EXPECT_EQ(Role(second.id), "admin");
}

// Two admins are removed at the same moment. Without the row locks each transaction could still
// see the other admin as active, and both would pass.
TEST_F(UsersStore, ConcurrentRemovalsKeepOneAdmin) {
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    pool().Exec("TRUNCATE users RESTART IDENTITY CASCADE");
    const int64_t a = Make("a", "admin").id;
    const int64_t b = Make("b", "admin").id;
    // An active account without the admin role, which must not count as a remaining administrator.
    Make("t", "teacher");
    // Acts as a starting gate: each thread adds one and spins until the count is 2, so the
    // removals overlap as closely as possible.
    std::atomic<int> ready{0};
    std::atomic<int> refused{0};
    // The callable is copied into the thread because the parameter is gone once run returns; the
    // counters are captured by reference and outlive both threads. Only LastActiveAdmin is caught,
    // so another exception would end the process.
    auto run = [&](auto f) {
      return std::thread([&, f] {
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        try {
          f();
        } catch (const LastActiveAdmin&) {
          refused.fetch_add(1);
        }
      });
    };
    // Alternate the kinds of removal: two deactivations, or a deactivation and a demotion.
    std::thread t1 = run([&] { DeactivateUser(store(), a); });
    std::thread t2 = run([&] {
      // Even rounds use two deactivations, odd rounds set a demotion against a deactivation, so
      // both functions must take the same locks.
      if (round % 2 == 0) {
        DeactivateUser(store(), b);
      } else {
        UpdateUser(store(), b, "", "teacher", true, "", "", 0, 0);
      }
    });
    t1.join();
    t2.join();
    // Exactly one: 0 would mean that both admins were removed, 2 that the rule refused a removal
    // it should allow. The two joins above make the counters final.
    EXPECT_EQ(refused.load(), 1);
    EXPECT_EQ(CountUsers(store(), "admin", true), 1);
  }
}

// Starts with the empty table, then runs all cases against one set of 33 accounts that the cases
// only read.
TEST_F(UsersStore, PagedListFiltersAndPages) {
  // With no accounts the page still reports what was asked for, page 1 of size 20.
  UserListPage empty = ListUsersPaged(store(), "", "", std::nullopt, 0, 0, 1, 20);
  EXPECT_TRUE(empty.items.empty());
  EXPECT_EQ(empty.total, 0);
  EXPECT_EQ(empty.teacher_total, 0);
  EXPECT_EQ(empty.page, 1);
  EXPECT_EQ(empty.page_size, 20);

  int64_t college =
      pool().QueryRow("INSERT INTO colleges (name) VALUES ('c') RETURNING id")[0].as<int64_t>();
  int64_t major = pool()
                      .QueryRow(
                          "INSERT INTO majors (college_id, name) VALUES ($1, 'm') "
                          "RETURNING id",
                          college)[0]
                      .as<int64_t>();
  // 30 teachers u01..u30 (u01..u05 inactive; u01..u03 in the major), then three others.
  for (int i = 1; i <= 30; ++i) {
    char name[8];
    // Creation order sets the IDs, and lists sort by ID, so u01 to u30 come first and the three
    // others follow.
    std::snprintf(name, sizeof name, "u%02d", i);
    // Just u01 to u03 get the college and major, which gives that filter exactly three hits.
    User u = CreateUser(store(), name, "h", "", "teacher", "", "", i <= 3 ? college : 0,
                        i <= 3 ? major : 0);
    if (i <= 5) DeactivateUser(store(), u.id);
  }
  // The two similar names tell a wildcard from a literal underscore, and "boss" can be found by
  // "zhang" only through the display name.
  Make("Zhang_Wei", "viewer", "张伟");
  Make("zhangxwei", "viewer", "Other");
  Make("boss", "admin", "Big ZHANG");

  struct Case {
    const char* name;
    std::string role, q;
    std::optional<bool> active;
    int64_t college, major;
    int page, size;
    int64_t total;
    // Left empty when the case expects no rows; the loop then skips the check of the first and
    // last name.
    std::vector<std::string> first_last;  // first and last username of the page
    size_t count;
    int want_page, want_size;
  };
  // The expected values follow from the 33 accounts. Page 2 of the 30 teachers with size 0 becomes
  // size 20, skips u01 to u20 and holds the last 10. The search "u%5" finds u05, u15 and u25.
  // Inactive accounts are u01 to u05, which leaves 25 active teachers.
  const Case cases[] = {
      {"page 3 of 10 skips 20", "", "", std::nullopt, 0, 0, 3, 10, 33, {"u21", "u30"}, 10, 3, 10},
      {"size above 200 served as 200",
       "",
       "",
       std::nullopt,
       0,
       0,
       1,
       500,
       33,
       {"u01", "boss"},
       33,
       1,
       200},
      {"page 0 is page 1", "", "", std::nullopt, 0, 0, 0, 10, 33, {"u01", "u10"}, 10, 1, 10},
      {"size 0 is 20", "teacher", "", std::nullopt, 0, 0, 2, 0, 30, {"u21", "u30"}, 10, 2, 20},
      {"unpaged: everything, size = count",
       "viewer",
       "",
       std::nullopt,
       0,
       0,
       0,
       0,
       2,
       {"Zhang_Wei", "zhangxwei"},
       2,
       1,
       2},
      {"unpaged and empty: size 20", "grader", "", std::nullopt, 0, 0, 0, 0, 0, {}, 0, 1, 20},
      {"search: any case, display name too",
       "",
       " zhang ",
       std::nullopt,
       0,
       0,
       1,
       20,
       3,
       {"Zhang_Wei", "boss"},
       3,
       1,
       20},
      {"search: _ matches one character",
       "",
       "zhang_wei",
       std::nullopt,
       0,
       0,
       1,
       20,
       2,
       {"Zhang_Wei", "zhangxwei"},
       2,
       1,
       20},
      {"search: % matches a run",
       "",
       "u%5",
       std::nullopt,
       0,
       0,
       1,
       20,
       3,
       {"u05", "u25"},
       3,
       1,
       20},
      {"inactive only", "", "", false, 0, 0, 1, 20, 5, {"u01", "u05"}, 5, 1, 20},
      {"active teachers", "teacher", "", true, 0, 0, 1, 50, 25, {"u06", "u30"}, 25, 1, 50},
      {"college and major",
       "",
       "",
       std::nullopt,
       college,
       major,
       1,
       20,
       3,
       {"u01", "u03"},
       3,
       1,
       20},
      {"negative ids are no filter",
       "viewer",
       "",
       std::nullopt,
       -1,
       -5,
       1,
       20,
       2,
       {"Zhang_Wei", "zhangxwei"},
       2,
       1,
       20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserListPage p =
        ListUsersPaged(store(), c.role, c.q, c.active, c.college, c.major, c.page, c.size);
    EXPECT_EQ(p.total, c.total);
    // 30 teachers less the 5 deactivated ones; the figure stays 25 even for cases that filter by
    // viewer or by college.
    EXPECT_EQ(p.teacher_total, 25);  // whatever the filters
    // An assertion and not an expectation, as the code below takes the first and last element,
    // which an unexpectedly empty list doesn't have.
    ASSERT_EQ(p.items.size(), c.count);
    if (c.count > 0) {
      EXPECT_EQ(p.items.front().username, c.first_last[0]);
      EXPECT_EQ(p.items.back().username, c.first_last[1]);
    }
    EXPECT_EQ(p.page, c.want_page);
    EXPECT_EQ(p.page_size, c.want_size);
    // Strictly rising IDs show the order and also that the joins did not repeat an account.
    for (size_t i = 1; i < p.items.size(); ++i) EXPECT_LT(p.items[i - 1].id, p.items[i].id);
  }

  EXPECT_EQ(Names(ListUsers(store(), "viewer")),
            (std::vector<std::string>{"Zhang_Wei", "zhangxwei"}));
  EXPECT_EQ(ListUsers(store(), "").size(), 33u);
  EXPECT_EQ(CountUsers(store(), "teacher", false), 30);
  // 25 active teachers plus the two viewers and the admin. The empty role also checks that the
  // active condition works without another filter.
  EXPECT_EQ(CountUsers(store(), "", true), 28);
}

// Follows one user's scope through replacing, a failed save, access checks and clearing, with a
// second user who never gets a list.
TEST_F(UsersStore, JurisdictionScopes) {
  const int64_t user = Make("upper", "viewer").id;
  const int64_t other = Make("other", "viewer").id;
  // Children 1..9 exist; 5 is disabled.
  for (int i = 1; i <= 9; ++i) AddChild("c" + std::to_string(i), i == 5 ? "disabled" : "active");

  EXPECT_TRUE(ListUserJurisdictionChildIDs(store(), user).empty());
  // 0 and -3 are skipped and the repeated 7 is stored once, so no error arises and 7 and 9 remain.
  SetUserJurisdictionScopes(store(), user, {7, 0, -3, 7, 9});
  EXPECT_EQ(ListUserJurisdictionChildIDs(store(), user), (std::vector<int64_t>{7, 9}));
  // 7 must disappear, since a save replaces the list; the IDs come back ascending, not in the
  // order given.
  SetUserJurisdictionScopes(store(), user, {9, 2});
  EXPECT_EQ(ListUserJurisdictionChildIDs(store(), user), (std::vector<int64_t>{2, 9}));

  // A failing save leaves the previous list.
  pool().Exec(
      "ALTER TABLE user_jurisdiction_scopes ADD CONSTRAINT no_thirteen "
      "CHECK (child_id <> 13)");
  // 4 is inserted before 13 breaks the constraint, so the rollback has to take 4 out again as well
  // as bring back 2 and 9.
  EXPECT_ANY_THROW(SetUserJurisdictionScopes(store(), user, {4, 13}));
  // The database is shared by the suite, so the constraint must not stay behind for later tests.
  pool().Exec("ALTER TABLE user_jurisdiction_scopes DROP CONSTRAINT no_thirteen");
  EXPECT_EQ(ListUserJurisdictionChildIDs(store(), user), (std::vector<int64_t>{2, 9}));

  struct Case {
    int64_t user, child;
    bool want;
  };
  const Case cases[] = {
      {user, 9, true},   {user, 2, true},    {user, 3, false},  // listed / not listed
      {other, 3, true},  {other, 8, true},                      // no list: every active child
      {other, 5, false}, {other, 42, false},                    // disabled or missing child
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UserCanAccessChild(store(), c.user, c.child), c.want)
        << "user " << c.user << " child " << c.child;
  }
  // Child 5 fails the registry check and child 9 is not listed. A list stays a restriction even
  // when it names nothing usable.
  SetUserJurisdictionScopes(store(), user, {5});  // a list naming only a disabled child
  EXPECT_FALSE(UserCanAccessChild(store(), user, 5));
  EXPECT_FALSE(UserCanAccessChild(store(), user, 9));

  // This clears the list, and an empty list opens every active child instead of closing all of
  // them.
  SetUserJurisdictionScopes(store(), user, {0, -1});  // no IDs above 0: unrestricted again
  EXPECT_TRUE(ListUserJurisdictionChildIDs(store(), user).empty());
  EXPECT_TRUE(ChildInJurisdiction(store(), 1));
  EXPECT_FALSE(ChildInJurisdiction(store(), 5));
}

}  // namespace
}  // namespace orvella::repository
