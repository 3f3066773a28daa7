/*
 * Runs Up against real PostgreSQL databases and checks what it leaves behind. A test writes small
 * .up.sql files into a scratch folder, calls Up and then reads the tables the files made, the rows
 * of schema_migrations and the advisory locks still listed in pg_locks. Error texts are compared
 * too, so the step names in Up's messages are part of what is tested. Lock waiting, concurrent
 * runs and a role with few rights have tests of their own.
 */
#include "internal/server/migrate/migrate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "platform/pg/conninfo.h"
#include "platform/pg/pg.h"
#include "tests/harness/testdb.h"

namespace orvella::migrate {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TestDatabase;

// A scratch migration folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    // The process ID keeps parallel test processes apart, the counter the folders of one process;
    // the first folder of process 812 ends in _812_1.
    static std::atomic<int> n{0};
    path_ = fs::temp_directory_path() /
            ("orvella_migrations_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
    fs::create_directories(path_);
  }
  ~TempDir() {
    // A destructor must not throw, so the error_code form is used and a failed removal is ignored.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  void Write(const std::string& name, const std::string& content) const {
    // The temporary stream closes at the end of the statement, so the file is complete before Up
    // reads it. An existing file is replaced, which the second run of the first test relies on.
    std::ofstream(path_ / name, std::ios::binary) << content;
  }
  std::string str() const { return path_.string(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::vector<std::string> Column(pg::Pool& pool, const std::string& sql) {
  std::vector<std::string> out;
  for (const auto& row : pool.Query(sql)) out.push_back(row[0].as<std::string>());
  return out;
}

std::vector<std::string> Versions(pg::Pool& pool) {
  // The C collation sorts by bytes whatever the database's locale, so the rows come in the order
  // in which Up takes the files.
  return Column(pool, "SELECT version FROM schema_migrations ORDER BY version COLLATE \"C\"");
}

int64_t AdvisoryLocksHeld(pg::Pool& pool) {
  // pg_locks covers the whole server, hence the filter on the current database: locks of tests
  // running in other databases must not count.
  return pool
      .QueryRow(
          "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND database = "
          "(SELECT oid FROM pg_database WHERE datname = current_database())")[0]
      .as<int64_t>();
}

// Gives the text of the exception, or an empty string for success, so that a case can expect
// either with one comparison.
std::string UpError(pg::Pool& pool, const std::string& dir, pg::Deadline deadline) {
  try {
    Up(deadline, pool, dir);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(Migrate, AppliesUpFilesOnceInByteOrder) {
  TestDatabase db(TestDatabase::Source::kEmpty);
  pg::Pool& pool = db.Pool();
  TempDir dir;
  dir.Write("002_b.up.sql", "INSERT INTO applied (name) VALUES ('002_b');");
  dir.Write("001_a.up.sql",
            "CREATE TABLE applied (seq SERIAL, name TEXT);\n"
            "INSERT INTO applied (name) VALUES ('001_a');");
  dir.Write("001_a.down.sql", "DROP TABLE applied;");
  dir.Write("9_y.up.sql", "INSERT INTO applied (name) VALUES ('9_y');");
  dir.Write("10_x.up.sql", "INSERT INTO applied (name) VALUES ('10_x');");
  // Nothing stands before the suffix, so the version is the empty string. It sorts first and is
  // recorded like any other.
  dir.Write(".up.sql", "CREATE TABLE empty_version ();");
  dir.Write("README.md", "not sql");
  fs::create_directory(dir.path() / "003_folder.up.sql");

  Up(pg::DeadlineIn(30s), pool, dir.str());
  // Bytes decide, not numbers: '1' is less than '9', so 10_x runs before 9_y.
  EXPECT_EQ(Column(pool, "SELECT name FROM applied ORDER BY seq"),
            (std::vector<std::string>{"001_a", "002_b", "10_x", "9_y"}));
  EXPECT_EQ(Versions(pool), (std::vector<std::string>{"", "001_a", "002_b", "10_x", "9_y"}));
  EXPECT_EQ(LatestVersion(pool), std::make_pair(std::string("9_y"), int64_t{5}));
  EXPECT_TRUE(IsApplied(pg::DeadlineIn(5s), pool, "10_x"));
  EXPECT_FALSE(IsApplied(pg::DeadlineIn(5s), pool, "10_X"));
  EXPECT_EQ(AdvisoryLocksHeld(pool), 0);

  // A second run applies only files it has not seen, even one that sorts first; a changed file
  // that was applied is not run again.
  dir.Write("002_b.up.sql", "INSERT INTO applied (name) VALUES ('002_b again');");
  // The third character puts this name before 001_a, '0' against '1'; its row still gets the
  // highest seq because it runs in the second pass.
  dir.Write("0000_new.up.sql", "INSERT INTO applied (name) VALUES ('0000_new');");
  Up(pg::DeadlineIn(30s), pool, dir.str());
  EXPECT_EQ(Column(pool, "SELECT name FROM applied ORDER BY seq"),
            (std::vector<std::string>{"001_a", "002_b", "10_x", "9_y", "0000_new"}));
  EXPECT_EQ(LatestVersion(pool), std::make_pair(std::string("9_y"), int64_t{6}));
}

TEST(Migrate, FailingFileLeavesNoTraceAndEarlierFilesStay) {
  TestDatabase db(TestDatabase::Source::kEmpty);
  pg::Pool& pool = db.Pool();
  TempDir dir;
  dir.Write("001_ok.up.sql", "CREATE TABLE t (n INT);");
  // The first statement is valid by itself, so an empty t afterwards shows that the whole file was
  // rolled back.
  dir.Write("002_bad.up.sql", "INSERT INTO t VALUES (1);\nINSERT INTO missing VALUES (1);");
  dir.Write("003_later.up.sql", "INSERT INTO t VALUES (3);");

  try {
    Up(pg::DeadlineIn(30s), pool, dir.str());
    FAIL() << "applied";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(),
                 "exec migration 002_bad.up.sql: ERROR: relation \"missing\" does not exist "
                 "(SQLSTATE 42P01)");
    // The step prefix must not cost the caller the SQLSTATE.
    EXPECT_EQ(pg::SqlState(e), "42P01");
  }
  EXPECT_EQ(pool.QueryRow("SELECT count(*) FROM t")[0].as<int>(), 0);
  EXPECT_EQ(Versions(pool), std::vector<std::string>{"001_ok"});
  EXPECT_EQ(AdvisoryLocksHeld(pool), 0);
}

TEST(Migrate, NamesTheStepThatFailed) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::chrono::milliseconds budget;
    std::string want;  // "{dir}" stands for the folder
  };
  const std::string long_name(129, 'v');
  const std::vector<Case> cases = {
      {"empty folder", {}, 30s, ""},
      {"version over 128 characters",
       {{long_name + ".up.sql", "CREATE TABLE made_by_long ();"}},
       30s,
       "record migration " + long_name +
           ".up.sql: ERROR: value too long for type character varying(128) (SQLSTATE 22001)"},
      // The budget leaves the steps before the statement ample time on a loaded machine.
      {"statement cut by the deadline",
       {{"001_slow.up.sql", "SELECT pg_sleep(120);"}},
       3s,
       "exec migration 001_slow.up.sql: context deadline exceeded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDatabase db(TestDatabase::Source::kEmpty);
    TempDir dir;
    for (const auto& [name, sql] : c.files) dir.Write(name, sql);
    EXPECT_EQ(UpError(db.Pool(), dir.str(), pg::DeadlineIn(c.budget)), c.want);
    // The query itself needs the table, so schema_migrations must exist even after a failed run,
    // with no row in it.
    EXPECT_EQ(db.Pool().QueryRow("SELECT count(*) FROM schema_migrations")[0].as<int>(), 0);
    // to_regclass gives NULL for an unknown table. The long-named file ran and then failed at the
    // recording step, so its table must vanish too: file and record stand or fall together.
    EXPECT_EQ(db.Pool().QueryRow("SELECT to_regclass('made_by_long') IS NULL")[0].as<bool>(), true);
    EXPECT_EQ(AdvisoryLocksHeld(db.Pool()), 0);
  }

  TestDatabase db(TestDatabase::Source::kEmpty);
  TempDir dir;
  // The link is listed in the folder but its target does not exist, so the listing succeeds and
  // opening the file fails.
  fs::create_symlink(dir.path() / "gone", dir.path() / "001_dangling.up.sql");
  EXPECT_EQ(UpError(db.Pool(), dir.str(), pg::DeadlineIn(30s)),
            "read migration 001_dangling.up.sql: open " +
                (dir.path() / "001_dangling.up.sql").string() + ": No such file or directory");
  const std::string missing = dir.str() + "/absent";
  EXPECT_EQ(UpError(db.Pool(), missing, pg::DeadlineIn(30s)),
            "read migrations dir: open " + missing + ": No such file or directory");

  pg::Pool refused("postgresql://postgres@127.0.0.1:1/postgres?sslmode=disable");
  EXPECT_EQ(UpError(refused, dir.str(), pg::DeadlineIn(30s)).rfind("acquire connection: ", 0), 0u);
}

TEST(Migrate, WaitsForTheLockNoLongerThanTheDeadline) {
  TestDatabase db(TestDatabase::Source::kEmpty);
  TempDir dir;
  dir.Write("001_a.up.sql", "CREATE TABLE a ();");
  pg::Connection other(db.Url());
  pg::NonTx tx(other);
  // The lock belongs to the session of this connection and lasts until it is unlocked there or the
  // session ends.
  tx.exec_params("SELECT pg_advisory_lock($1)", kLockKey);

  // A pool of its own gives Up another session; within the holder's session the lock would be
  // granted again at once.
  pg::Pool pool(db.Url());
  EXPECT_EQ(UpError(pool, dir.str(), pg::DeadlineIn(2s)),
            "acquire migration lock: context deadline exceeded");

  tx.exec_params("SELECT pg_advisory_unlock($1)", kLockKey);
  EXPECT_EQ(UpError(pool, dir.str(), pg::DeadlineIn(30s)), "");
  EXPECT_EQ(Versions(pool), std::vector<std::string>{"001_a"});
}

TEST(Migrate, ConcurrentRunsApplyEachFileOnce) {
  TestDatabase db(TestDatabase::Source::kEmpty);
  TempDir dir;
  dir.Write("001_table.up.sql", "CREATE TABLE runs (file TEXT);");
  for (int i = 2; i <= 6; ++i) {
    dir.Write("00" + std::to_string(i) + "_row.up.sql",
              "INSERT INTO runs VALUES ('" + std::to_string(i) + "');");
  }
  constexpr int kRunners = 6;
  // Sized before the threads start, so each writes its own element and no mutex is needed; the
  // values are read after the joins.
  std::vector<std::string> errors(kRunners);
  std::vector<std::thread> runners;
  for (int r = 0; r < kRunners; ++r) {
    runners.emplace_back([&, r] {
      pg::Pool pool(db.Url(), 4);
      errors[r] = UpError(pool, dir.str(), pg::DeadlineIn(60s));
    });
  }
  for (auto& t : runners) t.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  EXPECT_EQ(Column(db.Pool(), "SELECT file FROM runs ORDER BY file"),
            (std::vector<std::string>{"2", "3", "4", "5", "6"}));
  EXPECT_EQ(Versions(db.Pool()).size(), 6u);
}

TEST(Migrate, LatestVersionOfNothing) {
  TestDatabase db(TestDatabase::Source::kEmpty);
  EXPECT_THROW(LatestVersion(db.Pool()), std::exception);  // no table yet
  TempDir dir;
  // Even an empty folder makes Up create schema_migrations, which turns the throw above into the
  // empty result.
  Up(pg::DeadlineIn(30s), db.Pool(), dir.str());
  EXPECT_EQ(LatestVersion(db.Pool()), std::make_pair(std::string(), int64_t{0}));
}

TEST(Migrate, TheSchemaMigratesUnderALoginThatMayNotMakeRoles) {
  // The database's owner, neither superuser nor role maker; the operator has made the reader
  // role beforehand, as the configuration example tells.
  const std::string owner = "orvella_plain_owner_" + std::to_string(::getpid());
  pg::Pool admin(TestDatabase::AdminUrl(), 1);
  // Roles belong to the whole server, so this one may exist already; two creators at once can also
  // meet as a unique violation.
  admin.Exec(
      "DO $$ BEGIN CREATE ROLE orvella_nl_reader LOGIN; "
      "EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END $$");
  admin.Exec("CREATE ROLE " + owner + " LOGIN NOSUPERUSER NOCREATEROLE NOCREATEDB");
  // Kept outside the block: the role cannot be dropped while it owns the database, so the results
  // must outlive the fixture.
  std::string error;
  bool reads = false;
  {
    TestDatabase db(TestDatabase::Source::kEmpty);
    admin.Exec("ALTER DATABASE " + db.Name() + " OWNER TO " + owner);
    pg::Pool pool(pg::ParseConnString(db.Url()).ConnInfo({{"user", owner}}), 2);
    error = UpError(pool, TestDatabase::MigrationsDir(), pg::DeadlineIn(120s));
    // has_table_privilege raises an error for a missing table, and an exception here would skip
    // the DROP ROLE below.
    if (error.empty()) {
      reads = pool.QueryRow(
                      "SELECT has_table_privilege('orvella_nl_reader', "
                      "'nl_semester_dim', 'SELECT')")[0]
                  .as<bool>();
    }
  }
  admin.Exec("DROP ROLE " + owner);
  EXPECT_EQ(error, "");
  EXPECT_TRUE(reads);
}

}  // namespace
}  // namespace orvella::migrate
