// The migrated schema holds exactly the tables the system uses: none missing, none unexplained.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"
#include "tests/harness/testdb.h"

namespace orvella::testing {
namespace {

namespace fs = std::filesystem;

// A fresh copy of the migrated schema, only read.
class Schema : public StoreSuite {};

std::set<std::string> ExpectedTables() {
  std::set<std::string> names;
  // Beside this source, found through the checkout the harness migrates from (a source path
  // compiled in may be relative to a folder other than the one the test runs in).
  const fs::path dir =
      fs::path(TestDatabase::MigrationsDir()).parent_path().parent_path() / "tests" / "fixtures";
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string file = entry.path().filename().string();
    if (file.rfind("schema_tables_", 0) != 0) continue;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      line = line.substr(0, line.find('#'));
      auto b = line.find_first_not_of(" \t");
      if (b == std::string::npos) continue;
      auto e = line.find_last_not_of(" \t");
      names.insert(line.substr(b, e - b + 1));
    }
  }
  return names;
}

TEST_F(Schema, MigratedTablesMatchTheFixture) {
  auto rows = pool().Query(
      "SELECT table_name FROM information_schema.tables "
      "WHERE table_schema = 'public' AND table_type = 'BASE TABLE' "
      "AND table_name <> 'schema_migrations' ORDER BY table_name");
  std::set<std::string> actual;
  for (const auto& r : rows) actual.insert(r[0].as<std::string>());
  const std::set<std::string> expected = ExpectedTables();
  ASSERT_FALSE(expected.empty());
  for (const auto& t : expected) EXPECT_TRUE(actual.count(t)) << "missing table " << t;
  for (const auto& t : actual) EXPECT_TRUE(expected.count(t)) << "unexplained table " << t;
}

TEST_F(Schema, FreshDatabaseSeeds) {
  EXPECT_EQ(pool()
                .QueryRow("SELECT value FROM system_config WHERE key = 'setup_completed'")[0]
                .as<std::string>(),
            "false");
  // Every migration file is recorded once.
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(TestDatabase::MigrationsDir())) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.size() >= 7 &&
        name.compare(name.size() - 7, 7, ".up.sql") == 0) {
      ++files;
    }
  }
  EXPECT_EQ(pool().QueryRow("SELECT count(*) FROM schema_migrations")[0].as<size_t>(), files);
}

}  // namespace
}  // namespace orvella::testing
