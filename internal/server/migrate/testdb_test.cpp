// The test-database fixture: clones of the migrated template, one per test.
#include "tests/harness/testdb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "internal/server/migrate/migrate.h"

namespace orvella::testing {
namespace {

// Asks through the admin connection, because a dropped database can no longer be connected to.
bool Exists(const std::string& dbname) {
  pg::Pool admin(TestDatabase::AdminUrl(), 1);
  return !admin.Query("SELECT 1 FROM pg_database WHERE datname = $1", dbname).empty();
}

std::set<std::string> Applied(pg::Pool& pool) {
  std::set<std::string> out;
  for (const auto& row : pool.Query("SELECT version FROM schema_migrations")) {
    out.insert(row[0].as<std::string>());
  }
  return out;
}

// The test never calls Up: the clones must already hold every migration.
TEST(TestDatabase, ClonesOfTheMigratedTemplateAreIsolatedAndDropped) {
  // The expected set is read from the folder, so a new migration needs no change here. The 7 below
  // is the length of .up.sql: 0003_x.up.sql becomes 0003_x.
  std::set<std::string> want;
  for (const auto& entry : std::filesystem::directory_iterator(TestDatabase::MigrationsDir())) {
    std::string name = entry.path().filename().string();
    if (!entry.is_directory() && name.ends_with(".up.sql")) {
      want.insert(name.substr(0, name.size() - 7));
    }
  }

  // Kept outside the block, because both databases are dropped at its end.
  std::string first_name;
  {
    TestDatabase first;
    TestDatabase second;
    first_name = first.Name();
    EXPECT_NE(first.Name(), second.Name());
    EXPECT_EQ(Applied(first.Pool()), want);
    EXPECT_EQ(Applied(second.Pool()), want);

    // Made after both clones exist, so the second would show the table only if the two were one
    // database.
    first.Pool().Exec("CREATE TABLE only_in_first (n INT)");
    EXPECT_TRUE(
        second.Pool().QueryRow("SELECT to_regclass('only_in_first') IS NULL")[0].as<bool>());
    // The URL reaches the same database as the pool.
    pg::Pool by_url(first.Url(), 1);
    EXPECT_EQ(by_url.QueryRow("SELECT current_database()")[0].as<std::string>(), first.Name());
  }
  EXPECT_FALSE(Exists(first_name));

  TestDatabase empty(TestDatabase::Source::kEmpty);
  EXPECT_THROW(migrate::LatestVersion(empty.Pool()), std::exception);  // no schema_migrations
}

}  // namespace
}  // namespace orvella::testing
