/*
 * Checks the core repository helpers: system_config reads and writes, the setup flag, the user
 * lookups, the tolerant statement runner with its savepoints, and the shared value sets and
 * patterns. The StoreCore tests run real SQL through the store's pool, so they need a database
 * that holds the schema; the ValueSets tests use none. Several tests loop over a table of inputs
 * and wanted answers and name the failing case in a trace or message. Database errors are kept as
 * exception_ptr, so that one error can be put to several predicates, bare or wrapped.
 */
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/savepoints.h"
#include "internal/repository/core/store.h"
#include "internal/repository/core/system_config.h"
#include "internal/repository/core/user_login.h"
#include "internal/repository/core/value_sets.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// The migrated schema; each test starts without settings and users.
class StoreCore : public testing::StoreSuite {
 protected:
  StoreCore() : StoreSuite({"system_config", "users"}) {}
  Store& store_ = store();
};

// Follows one key from missing to stored to rewritten. An empty string counts as a stored value,
// and the spaces around "  Lab 1 " come back untouched.
TEST_F(StoreCore, ConfigReadsAndUpserts) {
  try {
    GetConfig(store_, "site_name");
    FAIL() << "read a missing key";
  } catch (const NoRows& e) {
    EXPECT_STREQ(e.what(), "no rows in result set");
  }
  SetConfig(store_, "site_name", "");
  EXPECT_EQ(GetConfig(store_, "site_name"), "");
  SetConfig(store_, "site_name", "  Lab 1 ");
  EXPECT_EQ(GetConfig(store_, "site_name"), "  Lab 1 ");
  EXPECT_THROW(GetConfig(store_, "SITE_NAME"), NoRows);

  // A rewrite replaces the value and stamps the time again.
  pool().Exec("UPDATE system_config SET updated_at = now() - interval '1 day'");
  // The row was set back a day, so updated_at lies within the last hour only if this write stamped
  // it. The write goes through the transaction overload, and a count of 1 shows that it replaced
  // the row instead of adding one.
  pool().WithTx([](pg::Work& tx) { SetConfig(tx, "site_name", "Lab 2"); });
  pg::Row row = pool().QueryRow(
      "SELECT count(*), max(value), bool_and(updated_at > now() - interval '1 hour') "
      "FROM system_config");
  EXPECT_EQ(row[0].as<int>(), 1);
  EXPECT_EQ(row[1].as<std::string>(), "Lab 2");
  EXPECT_TRUE(row[2].as<bool>());
}

// The reads that take a key without a row as no value: every way of reading, for a key that is
// missing, stored empty, and stored with a value; a key of another case is another key.
TEST_F(StoreCore, ConfigReadsWithoutAValue) {
  struct Case {
    const char* stored;  // nullptr: no row
    const char* key;
    // nullopt stands for no row, which is a different answer from "" for a row that holds an empty
    // value.
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {nullptr, "site_name", std::nullopt},
      {"", "site_name", ""},
      {"  Lab 1 ", "site_name", "  Lab 1 "},
      {"Lab 1", "SITE_NAME", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored ? c.stored : "(no row)") + " read as " + c.key);
    // The suite clears the table per test, not per case, so the row of the previous case has to go
    // here.
    pool().Exec("DELETE FROM system_config");
    if (c.stored) SetConfig(store_, "site_name", c.stored);
    EXPECT_EQ(FindConfig(store_, c.key), c.want);
    EXPECT_EQ(ReadConfigIfStored(*SendConfig(store_, c.key)), c.want);
    // Sent without a sync point of its own, then behind another read that shares it.
    std::shared_ptr<SentConfig> joined = SendConfigJoined(store_, c.key);
    // Reads site_name whatever key the case asks for, so its answer depends only on whether a row
    // was stored: in the last case it has a value while the joined read of SITE_NAME has none.
    std::shared_ptr<SentConfig> after = SendConfig(store_, "site_name");
    EXPECT_EQ(ReadConfigIfStored(*joined), c.want);
    EXPECT_EQ(ReadConfigIfStored(*after).has_value(), c.stored != nullptr);
  }
}

// A missing row throws instead of reading as false. Of the stored values only lower-case "true"
// without spaces counts, so "TRUE", " true" and "1" all mean not completed.
TEST_F(StoreCore, SetupCompletedOnlyForExactlyTrue) {
  EXPECT_THROW(IsSetupCompleted(store_), NoRows);
  const std::pair<const char*, bool> cases[] = {
      {"true", true}, {"TRUE", false},  {"True", false}, {" true", false},
      {"1", false},   {"false", false}, {"", false},
  };
  for (const auto& [value, want] : cases) {
    SetConfig(store_, "setup_completed", value);
    EXPECT_EQ(IsSetupCompleted(store_), want) << '"' << value << '"';
  }
}

// Only a true answer is kept: after the error and after the first false the next call reads the
// table again, which is how the change to "true" gets noticed.
TEST_F(StoreCore, SetupStateHoldsTrueUntilForgotten) {
  SetupState state(store_);
  EXPECT_THROW(state.Completed(), NoRows);
  SetConfig(store_, "setup_completed", "false");
  EXPECT_FALSE(state.Completed());
  SetConfig(store_, "setup_completed", "true");
  EXPECT_TRUE(state.Completed());
  // Held in memory: no read any more.
  SetConfig(store_, "setup_completed", "false");
  EXPECT_TRUE(state.Completed());
  // The table has held "false" since the last write, so the answer changes here only because
  // Forget drops the held one.
  state.Forget();
  EXPECT_FALSE(state.Completed());
}

TEST_F(StoreCore, UserLookupsMatchTheNameExactly) {
  pool().Exec(
      "INSERT INTO users (username, password_hash, role, display_name, is_active) VALUES "
      "('alice', '$2b$12$hash', 'teacher', 'Alice L', true), "
      "('bob', '$2b$12$other', 'admin', 'Bob', false)");
  UserLogin alice = GetUserByUsername(store_, "alice");
  // The database assigns the id, so the test can ask no more than that it is positive.
  EXPECT_GT(alice.id, 0);
  EXPECT_EQ(alice.password_hash, "$2b$12$hash");
  EXPECT_EQ(alice.role, "teacher");
  EXPECT_EQ(alice.display_name, "Alice L");
  EXPECT_TRUE(alice.is_active);
  EXPECT_FALSE(GetUserByUsername(store_, "bob").is_active);

  // Near misses of a stored name: another case, a space on either side, nothing at all, and a text
  // whose quotes would matter if it were pasted into the SQL. As a bound parameter that last one
  // is just a name no row has. Both lookups must agree on every one.
  for (const char* name : {"Alice", " alice", "alice ", "", "' OR '1'='1"}) {
    EXPECT_THROW(GetUserByUsername(store_, name), NoRows) << name;
    EXPECT_FALSE(UserExists(store_, name)) << name;
  }
  EXPECT_TRUE(UserExists(store_, "bob"));
}

// The error of running `sql`, as thrown.
std::exception_ptr ErrorOf(pg::Pool& pool, const std::string& sql) {
  // Takes an exception of whatever type; null means that the SQL ran without an error.
  try {
    pool.Exec(sql);
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// Rethrows the stored error to reach it as a std::exception and hands that to f. The pointer must
// not be null, and an error not derived from std::exception passes through to the caller.
template <typename F>
bool Holds(const std::exception_ptr& p, F f) {
  try {
    std::rethrow_exception(p);
  } catch (const std::exception& e) {
    return f(e);
  }
}

// Puts the same errors to both predicates. Where the server gave a code, the code decides: 42703
// is a missing column only, although its text says "does not exist". Without a code the text
// decides, and that phrase alone counts as both a missing table and a missing column.
TEST_F(StoreCore, MissingTableOrColumn) {
  // Calls pg::ThrowWrapped inside the handler, where the rethrown error is the current one, and
  // keeps what it throws. The cases below want the wrapped form classified just like the bare one.
  auto wrapped = [](std::exception_ptr p) {
    try {
      try {
        std::rethrow_exception(p);
      } catch (...) {
        pg::ThrowWrapped("truncate x");
      }
    } catch (...) {
      return std::current_exception();
    }
    return std::exception_ptr();
  };
  const auto no_table = ErrorOf(pool(), "SELECT * FROM no_such_table");
  const auto no_column = ErrorOf(pool(), "SELECT no_such_column FROM users");
  const auto other = ErrorOf(pool(), "SELECT 1/0");
  struct Case {
    const char* what;
    std::exception_ptr error;
    bool table, column;
  };
  const Case cases[] = {
      {"server 42P01", no_table, true, false},
      {"server 42703, whose text says does not exist", no_column, false, true},
      {"wrapped 42P01", wrapped(no_table), true, false},
      {"wrapped 42703", wrapped(no_column), false, true},
      {"server 22012", other, false, false},
      {"plain text does not exist",
       std::make_exception_ptr(std::runtime_error("file does not exist")), true, true},
      {"plain undefined_table", std::make_exception_ptr(std::runtime_error("undefined_table")),
       true, false},
      {"plain undefined_column", std::make_exception_ptr(std::runtime_error("undefined_column")),
       false, true},
      {"plain other", std::make_exception_ptr(std::runtime_error("boom")), false, false},
  };
  for (const auto& c : cases) {
    // Ends the test before Holds would rethrow a null pointer, which is what ErrorOf returns when
    // its SQL succeeds.
    ASSERT_TRUE(c.error) << c.what;
    EXPECT_EQ(Holds(c.error, IsUndefinedTable), c.table) << c.what;
    EXPECT_EQ(Holds(c.error, IsUndefinedColumn), c.column) << c.what;
  }
}

// Runs the same four statements twice, once passing over a missing column and once not; the
// missing table is passed over both times.
TEST_F(StoreCore, TolerantStatementsPassOverMissingTables) {
  pool().Exec("CREATE TABLE IF NOT EXISTS keep_a (n INT)");
  pool().Exec("CREATE TABLE IF NOT EXISTS keep_b (n INT)");
  // Leaves one row in each table, so the two counts add up to 0 when both deletes took effect and
  // to 2 when neither did.
  auto reset = [&] {
    pool().Exec("DELETE FROM keep_a");
    pool().Exec("DELETE FROM keep_b");
    pool().Exec("INSERT INTO keep_a VALUES (1)");
    pool().Exec("INSERT INTO keep_b VALUES (1)");
  };
  const std::vector<TolerantStatement> statements = {
      {"DELETE FROM keep_a", "keep_a"},
      {"DELETE FROM gone_table", "gone_table"},
      {"UPDATE keep_b SET gone_column = 1", "keep_b.gone_column"},
      {"DELETE FROM keep_b", "keep_b"},
  };
  auto count = [&](const char* table) {
    return pool().QueryRow(std::string("SELECT count(*) FROM ") + table)[0].as<int>();
  };

  reset();
  TolerantOptions lenient{.prefix = "wipe", .tolerate_missing_column = true};
  // The two passed over are gone_table and keep_b.gone_column. A result of 2 with both tables
  // empty shows that statements after a failed one still run and commit in the same transaction.
  int passed = pool().WithSavepointTx(
      [&](pg::SavepointTx& tx) { return RunTolerant(tx, statements, lenient); });
  EXPECT_EQ(passed, 2);
  EXPECT_EQ(count("keep_a") + count("keep_b"), 0);

  reset();
  // With tolerate_missing_column left at its default the third statement ends the run, after
  // keep_a was emptied and before the delete from keep_b is reached.
  TolerantOptions strict{.prefix = "wipe"};
  strict.failed = [](const std::string& label, const std::string& cause) {
    return "truncate " + label + ": " + cause;
  };
  try {
    pool().WithSavepointTx([&](pg::SavepointTx& tx) { RunTolerant(tx, statements, strict); });
    FAIL() << "ran through";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(),
                 "truncate keep_b.gone_column: ERROR: column \"gone_column\" of relation "
                 "\"keep_b\" does not exist (SQLSTATE 42703)");
    // The failed callback supplied the whole message, yet the error must still be recognised as a
    // missing column.
    EXPECT_TRUE(IsUndefinedColumn(e));
  }
  EXPECT_EQ(count("keep_a") + count("keep_b"), 2);  // the transaction rolled back
}

TEST_F(StoreCore, SavepointNamesAndRollbackFailures) {
  // A statement that releases its own savepoint before failing makes the rollback fail, which
  // shows the savepoint's name.
  auto run = [&](const TolerantOptions& options, const std::string& name) {
    std::vector<TolerantStatement> statements = {
        {"SELECT 1"},
        {"RELEASE SAVEPOINT " + name + "; SELECT 1/0", "bad"},
    };
    try {
      pool().WithSavepointTx([&](pg::SavepointTx& tx) { RunTolerant(tx, statements, options); });
    } catch (const std::exception& e) {
      EXPECT_EQ(pg::SqlState(e), "22012");  // the statement's error stays recognisable
      return std::string(e.what());
    }
    return std::string("no error");
  };

  TolerantOptions by_position{.prefix = "detach_users"};
  by_position.rollback_failed = [](const std::string& label, const std::string& rb,
                                   const std::string& cause) {
    return "detach users rollback (" + label + "): " + rb + " (original: " + cause + ")";
  };
  // Positions count from 0: "SELECT 1" has 0 and the failing statement 1, hence detach_users_1.
  EXPECT_EQ(run(by_position, "detach_users_1"),
            "detach users rollback (bad): ERROR: savepoint \"detach_users_1\" does not exist "
            "(SQLSTATE 3B001) (original: ERROR: division by zero (SQLSTATE 22012))");

  TolerantOptions by_counter{.prefix = "csc", .use_counter = true};
  // Draws one number to learn where the counter stands; each of the two statements then draws
  // another. With last at 7 the savepoints are csc_8 and csc_9, the failing one is csc_9, and the
  // next number is 10. Anything else drawing numbers in between would break these checks.
  const uint64_t last = NextSavepointNumber();
  EXPECT_EQ(run(by_counter, "csc_" + std::to_string(last + 2)),
            "bad rollback: ERROR: savepoint \"csc_" + std::to_string(last + 2) +
                "\" does not exist (SQLSTATE 3B001) (original: ERROR: division by zero "
                "(SQLSTATE 22012))");
  EXPECT_EQ(NextSavepointNumber(), last + 3);
}

// A ValueSet iterates in sorted order, so the wanted lists are alphabetical and differ from the
// order in which the sets are written.
TEST(ValueSets, Contents) {
  using V = std::vector<std::string>;
  auto items = [](const ValueSet& s) { return V(s.begin(), s.end()); };
  EXPECT_EQ(items(LearningStatuses()),
            (V{"learning", "mastered", "not_started", "practiced", "remedial"}));
  EXPECT_EQ(items(LearningNodeTypes()), (V{"knowledge_point", "section"}));
  EXPECT_EQ(items(EvidenceTypes()),
            (V{"experiment", "manual_score", "other", "practice", "quiz", "teacher_note"}));
  EXPECT_EQ(items(DrawStaffUserRoles()), (V{"admin", "draw_staff", "exam_staff"}));
  EXPECT_EQ(items(GradingRoles()), (V{"arbitrator", "chief", "grader"}));
  EXPECT_EQ(items(GraderUserRoles()), (V{"admin", "exam_staff", "grader", "teacher"}));
  EXPECT_EQ(items(ProctorUserRoles()), (V{"admin", "exam_staff", "proctor", "teacher"}));
  // The transparent std::less<> lets contains take a string_view without building a std::string.
  EXPECT_TRUE(GradingRoles().contains(std::string_view("chief")));
}

TEST(ValueSets, Patterns) {
  struct Case {
    const char* seat;
    bool match;
    const char* row;
    const char* col;
  };
  // In RE2 \d means ASCII digits and $ the very end of the text, so the Arabic-Indic digit and the
  // trailing newline are refused. "03_4" gives "03" because the captures are text, not numbers.
  const Case cases[] = {
      {"3-12", true, "3", "12"}, {"03_4", true, "03", "4"}, {"3-", false, "", ""},
      {"a-1", false, "", ""},    {"3--1", false, "", ""},   {"3-1\n", false, "", ""},
      {" 3-1", false, "", ""},   {"٣-1", false, "", ""},
  };
  for (const auto& c : cases) {
    std::string row, col;
    // Row and col are new for each case and stay empty when nothing matches. PartialMatch has to
    // agree with FullMatch because the pattern carries its own ^ and $.
    EXPECT_EQ(RE2::FullMatch(c.seat, SeatRowPattern(), &row, &col), c.match) << c.seat;
    EXPECT_EQ(RE2::PartialMatch(c.seat, SeatRowPattern()), c.match) << c.seat;
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(col, c.col);
  }
  // The spaces, the hyphen, the full-width brackets and the final character go, each as one whole
  // UTF-8 character; x and X both stay, in their own case.
  std::string id = " 1101-0519 99x（X）号";
  RE2::GlobalReplace(&id, IdCardStripPattern(), "");
  EXPECT_EQ(id, "1101051999xX");
}

}  // namespace
}  // namespace orvella::repository
