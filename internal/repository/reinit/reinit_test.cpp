/*
 * Checks re-initialisation from both sides: what it removes or resets, and what it must leave
 * alone. Tests seed rows through the setup functions and plain SQL, call ReinitSetup, then count
 * what is left. Failures are provoked with triggers that raise an exception, and missing schema
 * parts by dropping them. The last test calls no repository function and instead reads the
 * PostgreSQL catalogue, to check that the foreign keys to users permit the deletion.
 */
#include "internal/repository/reinit/reinit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/repository/identity/setup.h"
#include "internal/repository/identity/users.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// Every test runs on a database of its own: the tests change settings, add triggers and drop
// tables and columns.
class ReinitStore : public testing::StoreSuite {
 public:
  // These empty versions hide the base class's suite-level hooks, which SetUp and TearDown below
  // call around each test instead. Without them the base hooks would also run once for the whole
  // suite.
  static void SetUpTestSuite() {}
  static void TearDownTestSuite() {}

 protected:
  void SetUp() override { StoreSuite::SetUpTestSuite(); }
  void TearDown() override { StoreSuite::TearDownTestSuite(); }

  // The single number a query selects.
  static int64_t CountRows(const std::string& sql) { return pool().QueryRow(sql)[0].as<int64_t>(); }

  // The password hash is a dummy, as the tests need the user row only as a target for references.
  int64_t AddUser(const std::string& username, const std::string& role) {
    return pool()
        .QueryRow(
            "INSERT INTO users (username, password_hash, role) VALUES ($1, 'x', $2) "
            "RETURNING id",
            username, role)[0]
        .as<int64_t>();
  }

  NewAdmin Admin(const std::string& username) { return {username, "$2b$04$hash", "Chief"}; }
};

// School-mode re-initialisation: the users go, business rows stay with their user columns nulled.
TEST_F(ReinitStore, ReinitRemovesUsersAndKeepsBusinessData) {
  // Both passes share one database, so the second also shows that setup can be completed again
  // after a re-initialisation.
  for (bool clear_business : {false, true}) {
    SCOPED_TRACE(clear_business ? "clear_business" : "keep business");
    CompleteSetupWithAdmin(store(), Admin("root"), "Lab School");
    int64_t teacher = AddUser("t1", "teacher");
    // An unrelated setting, there to prove that the reset touches only its own keys.
    SetConfig(store(), "sync_school_code", "S-01");
    int64_t group = pool()
                        .QueryRow(
                            "INSERT INTO role_groups (name, code) VALUES ('Custom', "
                            "'custom_group') RETURNING id")[0]
                        .as<int64_t>();
    // The membership should go with the user while the custom role group itself stays.
    pool().Exec("INSERT INTO user_role_groups (user_id, role_group_id) VALUES ($1, $2)", teacher,
                group);
    // The teacher fills both user columns of the task, so each must be null afterwards while the
    // row survives.
    int64_t task = pool()
                       .QueryRow(
                           "INSERT INTO exam_tasks (name, created_by, dispatched_by) "
                           "VALUES ('Physics', $1, $1) RETURNING id",
                           teacher)[0]
                       .as<int64_t>();
    pool().Exec(
        "INSERT INTO exam_task_dispatches (exam_task_id, target_role, user_id, dispatched_by) "
        "VALUES ($1, 'proctor', $2, $2)",
        task, teacher);
    pool().Exec("INSERT INTO nl_query_audit (user_id, question) VALUES ($1, 'how many?')", teacher);
    pool().Exec("INSERT INTO registered_schools (school_code) VALUES ('child-1')");

    ReinitSetup(store(), "school", clear_business);

    EXPECT_FALSE(IsSetupCompleted(store()));
    EXPECT_EQ(Count("users"), 0);
    EXPECT_EQ(Count("user_role_groups"), 0);
    EXPECT_EQ(CountRows("SELECT COUNT(*) FROM role_groups WHERE code = 'custom_group'"), 1);
    EXPECT_EQ(GetConfig(store(), "sync_school_code"), "S-01");
    // The site name is the one expectation that differs between the passes.
    EXPECT_EQ(GetConfig(store(), "site_name"), clear_business ? "" : "Lab School");
    pg::Row t = pool().QueryRow(
        "SELECT created_by IS NULL, dispatched_by IS NULL FROM exam_tasks WHERE id = $1", task);
    EXPECT_TRUE(t[0].as<bool>());
    EXPECT_TRUE(t[1].as<bool>());
    EXPECT_EQ(Count("exam_task_dispatches"), 0);
    EXPECT_EQ(Count("nl_query_audit"), 0);
    // School mode never empties the upper-node tables.
    EXPECT_EQ(Count("registered_schools"), 1);

    // Removes what the re-initialisation keeps on purpose; otherwise the second pass would start
    // with these rows and its counts of one would not hold.
    pool().Exec("DELETE FROM role_groups WHERE code = 'custom_group'");
    pool().Exec("TRUNCATE exam_tasks, registered_schools RESTART IDENTITY CASCADE");
  }
}

TEST_F(ReinitStore, UpperWipeEmptiesSyncedDataOnlyWithClearBusiness) {
  // Adds a school with one synced session and returns the school's ID, which the end of the test
  // uses to detect the identity restart.
  auto seed = [&] {
    int64_t school = pool()
                         .QueryRow(
                             "INSERT INTO registered_schools (school_code) VALUES ('c1') "
                             "RETURNING id")[0]
                         .as<int64_t>();
    pool().Exec("INSERT INTO synced_sessions (school_id, external_session_id) VALUES ($1, 7)",
                school);
    return school;
  };
  CompleteSetup(store(), "Upper");
  int64_t first = seed();
  // Mode "upper" without clear_business must leave the synced data and the site name in place.
  ReinitSetup(store(), "upper", false);
  EXPECT_EQ(Count("registered_schools"), 1);
  EXPECT_EQ(Count("synced_sessions"), 1);
  EXPECT_EQ(GetConfig(store(), "site_name"), "Upper");

  // An older schema without one of the tables is still wiped.
  pool().Exec("DROP TABLE synced_exam_executions CASCADE");
  // Setup is completed again because the previous call put the node back into the not-set-up
  // state.
  CompleteSetup(store(), "");
  ReinitSetup(store(), "upper", true);
  EXPECT_EQ(Count("registered_schools"), 0);
  EXPECT_EQ(Count("synced_sessions"), 0);
  EXPECT_EQ(GetConfig(store(), "site_name"), "");
  // Identity counters restart.
  EXPECT_EQ(seed(), first);
}

TEST_F(ReinitStore, ReinitToleratesMissingTablesAndColumns) {
  CompleteSetupWithAdmin(store(), Admin("root"), "");
  // One case of each kind: a whole table missing for the audit deletion, and a single column
  // missing for the session event detach.
  pool().Exec("DROP TABLE nl_query_audit CASCADE");
  pool().Exec("ALTER TABLE session_events DROP COLUMN actor_user_id");
  ReinitSetup(store(), "school", false);
  EXPECT_EQ(Count("users"), 0);
  EXPECT_FALSE(IsSetupCompleted(store()));
}

TEST_F(ReinitStore, FailedReinitChangesNothing) {
  CompleteSetupWithAdmin(store(), Admin("root"), "Kept");
  int64_t teacher = AddUser("t1", "teacher");
  // Gives the detach step a reference to null, so that its undoing can be observed at the end.
  pool().Exec("INSERT INTO exam_tasks (name, dispatched_by) VALUES ('Chem', $1)", teacher);
  pool().Exec(
      "CREATE FUNCTION refuse_delete() RETURNS trigger LANGUAGE plpgsql AS "
      "$$ BEGIN RAISE EXCEPTION 'users are protected'; END $$");
  // A row-level trigger fires only when a row is deleted; the admin and the teacher provide such
  // rows. The failure therefore comes after the detach has run and before the settings are reset.
  pool().Exec(
      "CREATE TRIGGER refuse_delete BEFORE DELETE ON users "
      "FOR EACH ROW EXECUTE FUNCTION refuse_delete()");

  try {
    ReinitSetup(store(), "upper", true);
    FAIL() << "re-initialisation succeeded";
  } catch (const std::exception& e) {
    // A search with rfind from position 0 can match only at the start, so this tests for a prefix
    // and leaves the database's own message open.
    EXPECT_EQ(std::string(e.what()).rfind("delete users: ", 0), 0u) << e.what();
  }
  EXPECT_EQ(Count("users"), 2);
  EXPECT_TRUE(IsSetupCompleted(store()));
  EXPECT_EQ(GetConfig(store(), "site_name"), "Kept");
  // The detach had already nulled this column inside the transaction, so a value here proves the
  // rollback.
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM exam_tasks WHERE dispatched_by IS NOT NULL"), 1);
}

TEST_F(ReinitStore, DetachFailureNamesTheStatement) {
  // A failure other than a missing table or column stops the re-initialisation.
  pool().Exec(
      "CREATE FUNCTION refuse_change() RETURNS trigger LANGUAGE plpgsql AS "
      "$$ BEGIN RAISE EXCEPTION 'frozen'; END $$");
  pool().Exec(
      "CREATE TRIGGER refuse_change BEFORE UPDATE ON exam_tasks "
      "FOR EACH ROW EXECUTE FUNCTION refuse_change()");
  int64_t teacher = AddUser("t1", "teacher");
  // The detach updates only tasks with a dispatcher, so without this row the trigger would never
  // fire.
  pool().Exec("INSERT INTO exam_tasks (name, dispatched_by) VALUES ('Bio', $1)", teacher);
  try {
    ReinitSetup(store(), "school", false);
    FAIL() << "re-initialisation succeeded";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind(
                  "detach users (UPDATE exam_tasks SET dispatched_by = NULL WHERE dispatched_by "
                  "IS NOT NULL): ",
                  0),
              0u)
        << e.what();
  }
  // The teacher is the only user, as this test completes no setup, and the failure came before the
  // deletion.
  EXPECT_EQ(Count("users"), 1);
}

// Deleting every user must never be blocked by, nor silently take, business rows: each foreign
// key to users lets go of the row (SET NULL on a nullable column) or belongs to a table that only
// records a user's own links.
TEST_F(ReinitStore, EveryReferenceToUsersLetsGo) {
  // Tables whose rows may vanish with the user. A new cascading key to users fails the test until
  // its table is added here, which forces a decision on whether losing those rows is acceptable.
  const std::vector<std::string> kOwnedByUser = {
      "user_role_groups",        "user_jurisdiction_scopes", "user_messages",
      "teacher_org_assignments", "exam_group_proctors",      "exam_group_graders",
      "exam_group_draw_staff",   "exam_task_dispatches",
  };
  // Returns one row per column of each foreign key that points to users: table, column, delete
  // action and whether the column is NOT NULL.
  pg::Result refs = pool().Query(
      "SELECT c.conrelid::regclass::text, a.attname, c.confdeltype, a.attnotnull "
      "FROM pg_constraint c JOIN pg_attribute a "
      "ON a.attrelid = c.conrelid AND a.attnum = ANY (c.conkey) "
      "WHERE c.contype = 'f' AND c.confrelid = 'users'::regclass");
  // An empty result would let the loop pass without checking anything.
  ASSERT_FALSE(refs.empty());
  for (const auto& r : refs) {
    const std::string table = r[0].as<std::string>();
    const std::string column = r[1].as<std::string>();
    const std::string action = r[2].as<std::string>();
    SCOPED_TRACE(table + "." + column);
    // In pg_constraint the action "c" is CASCADE and "n" is SET NULL. Other codes, such as "a" for
    // NO ACTION or "r" for RESTRICT, fail in the else branch because they can stop the deletion.
    if (action == "c") {
      EXPECT_NE(std::find(kOwnedByUser.begin(), kOwnedByUser.end(), table), kOwnedByUser.end())
          << "cascades a business table";
    } else {
      EXPECT_EQ(action, "n") << "blocks deleting users";
      // SET NULL on a NOT NULL column would make the deletion fail as soon as a row refers to the
      // user.
      EXPECT_FALSE(r[3].as<bool>()) << "SET NULL on a NOT NULL column";
    }
  }
}

}  // namespace
}  // namespace orvella::repository
