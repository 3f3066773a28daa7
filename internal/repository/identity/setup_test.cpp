/*
 * Runs the setup functions against a real PostgreSQL database: completing setup with or without an
 * administrator, the refusals, the failures and a race between threads. The fixture builds one
 * database per test, reached through store() and pool(). Tests act through the store functions and
 * check much of the outcome on rows read back through the pool. Several of them rely on a fresh
 * database, where setup is not completed and no user or site name exists.
 */
#include "internal/repository/identity/setup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "internal/repository/identity/users.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// Every test runs on a database of its own: the tests change settings, add triggers and drop
// tables and columns.
class SetupStore : public testing::StoreSuite {
 public:
  // GoogleTest calls these once per suite; the empty versions hide the inherited ones, so that no
  // shared database is built and SetUp and TearDown do the work around each test.
  static void SetUpTestSuite() {}
  static void TearDownTestSuite() {}

 protected:
  void SetUp() override { StoreSuite::SetUpTestSuite(); }
  void TearDown() override { StoreSuite::TearDownTestSuite(); }

  // The single number a query selects.
  static int64_t CountRows(const std::string& sql) { return pool().QueryRow(sql)[0].as<int64_t>(); }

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

TEST_F(SetupStore, CompleteCreatesActiveAdminAndMarksSetupDone) {
  SetConfig(store(), "site_name", "Old School");
  int64_t id = CompleteSetupWithAdmin(store(), Admin("root"), "");

  pg::Row u = pool().QueryRow(
      "SELECT username, password_hash, display_name, role, is_active, "
      "COALESCE(must_change_password, FALSE) FROM users WHERE id = $1",
      id);
  EXPECT_EQ(u[0].as<std::string>(), "root");
  EXPECT_EQ(u[1].as<std::string>(), "$2b$04$hash");
  EXPECT_EQ(u[2].as<std::string>(), "Chief");
  EXPECT_EQ(u[3].as<std::string>(), "admin");
  EXPECT_TRUE(u[4].as<bool>());
  EXPECT_FALSE(u[5].as<bool>());
  EXPECT_TRUE(IsSetupCompleted(store()));
  // An empty site name leaves the stored one.
  EXPECT_EQ(GetConfig(store(), "site_name"), "Old School");
}

TEST_F(SetupStore, CompleteSetupWritesSiteNameOnlyWhenGiven) {
  CompleteSetup(store(), "Lab Middle School");
  EXPECT_EQ(GetConfig(store(), "site_name"), "Lab Middle School");
  EXPECT_TRUE(IsSetupCompleted(store()));
  CompleteSetup(store(), "");
  EXPECT_EQ(GetConfig(store(), "site_name"), "Lab Middle School");
}

TEST_F(SetupStore, CompleteRefusesWhenDoneOrNameTaken) {
  AddUser("taken", "teacher");
  EXPECT_THROW(CompleteSetupWithAdmin(store(), Admin("taken"), "X"), UsernameExists);
  EXPECT_FALSE(IsSetupCompleted(store()));
  // The refused call was given the site name "X", and no row for it may remain.
  EXPECT_THROW(GetConfig(store(), "site_name"), NoRows);

  CompleteSetupWithAdmin(store(), Admin("first"), "");
  // This name is free, so only the completed setup can cause the refusal.
  EXPECT_THROW(CompleteSetupWithAdmin(store(), Admin("second"), ""), SetupAlreadyCompleted);
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM users WHERE username = 'second'"), 0);
}

TEST_F(SetupStore, CompleteFailureLeavesNoAdminBehind) {
  // The completion flag cannot be written: the administrator must not stay either.
  pool().Exec(
      "CREATE FUNCTION refuse_setup() RETURNS trigger LANGUAGE plpgsql AS "
      "$$ BEGIN RAISE EXCEPTION 'config is read-only'; END $$");
  // Refuses updates only, so the flag's row can still be read and the call gets as far as the
  // write.
  pool().Exec(
      "CREATE TRIGGER refuse_setup BEFORE UPDATE ON system_config "
      "FOR EACH ROW EXECUTE FUNCTION refuse_setup()");
  try {
    CompleteSetupWithAdmin(store(), Admin("root"), "");
    FAIL() << "completion succeeded";
  } catch (const SetupFailed& e) {
    // The step tells a failed write apart from a failed status read, and the message carries the
    // database's own text.
    EXPECT_EQ(e.step(), SetupStep::kCompleteSetup);
    EXPECT_NE(std::string(e.what()).find("complete setup: "), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("config is read-only"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Count("users"), 0);
  EXPECT_FALSE(IsSetupCompleted(store()));
}

TEST_F(SetupStore, CompleteWithoutSetupRowIsAReadFailure) {
  // A missing row must surface as an error and not pass for a setup that is still open.
  pool().Exec("DELETE FROM system_config WHERE key = 'setup_completed'");
  try {
    CompleteSetupWithAdmin(store(), Admin("root"), "");
    FAIL() << "completion succeeded";
  } catch (const SetupFailed& e) {
    EXPECT_EQ(e.step(), SetupStep::kReadStatus);
  }
  EXPECT_EQ(Count("users"), 0);
}

TEST_F(SetupStore, ConcurrentCompletionsCreateExactlyOneAdmin) {
  constexpr int kRacers = 8;
  std::atomic<int> created{0}, refused{0}, other{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> racers;
  for (int i = 0; i < kRacers; ++i) {
    // i is captured by value because the loop changes it while threads run; the rest is shared by
    // reference and outlives them through the joins below.
    racers.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      try {
        CompleteSetupWithAdmin(store(), Admin("admin" + std::to_string(i)),
                               "site " + std::to_string(i));
        ++created;
      } catch (const SetupAlreadyCompleted&) {
        ++refused;
      } catch (...) {
        // An exception leaving a thread function would end the process, so anything unexpected is
        // counted and checked after the joins.
        ++other;
      }
    });
  }
  go = true;
  for (auto& t : racers) t.join();
  EXPECT_EQ(created.load(), 1);
  EXPECT_EQ(refused.load(), kRacers - 1);
  EXPECT_EQ(other.load(), 0);
  EXPECT_EQ(Count("users"), 1);
  // The site name is the winner's.
  pg::Row winner = pool().QueryRow("SELECT username FROM users");
  // substr(5) drops "admin": for the winner admin3 it leaves 3, so the stored name must be "site
  // 3".
  EXPECT_EQ("site " + winner[0].as<std::string>().substr(5), GetConfig(store(), "site_name"));
}

TEST_F(SetupStore, GovProfileReadsTheSingleRow) {
  // The spaces around the level must come back as stored, untrimmed.
  pool().Exec("UPDATE gov_profile SET level = ' district ', node_name = 'East' WHERE id = 1");
  GovProfile p = GetGovProfile(store());
  EXPECT_EQ(p.level, " district ");
  EXPECT_EQ(p.node_name, "East");
  pool().Exec("DELETE FROM gov_profile");
  EXPECT_THROW(GetGovProfile(store()), NoRows);
}

}  // namespace
}  // namespace orvella::repository
