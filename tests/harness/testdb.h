// A database of its own for one test: cloned from a template that holds the migrated schema, and
// dropped when the fixture goes. Parallel test processes share the template, created once.
//
//   orvella::testing::TestDatabase db;
//   orvella::repository::Store store{db.Pool()};
#pragma once

#include <memory>
#include <string>

#include "platform/pg/pg.h"

namespace orvella::testing {

class TestDatabase {
 public:
  enum class Source {
    kMigrated,  // a copy of the migrated template
    kEmpty,     // an empty database (for tests that build their own tables)
  };

  // Migrated databases are cloned from a template named after the migrations' contents, so a
  // worktree with other migrations never clones a template built from different ones.
  static constexpr const char* kTemplatePrefix = "orvella_template_";
  static std::string TemplateName();

  explicit TestDatabase(Source source = Source::kMigrated);
  ~TestDatabase();  // closes the pool and drops the database
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  const std::string& Name() const { return name_; }
  // Connection URL of the database.
  const std::string& Url() const { return url_; }
  // A pool on the database, made on first use and closed before the drop.
  pg::Pool& Pool();

  // ORVELLA_TEST_PG_URL, or the local test server.
  static std::string AdminUrl();
  // ORVELLA_TEST_MIGRATIONS_DIR, or the repository's deploy/migrations.
  static std::string MigrationsDir();
  // Drops the template so the next fixture migrates it anew.
  static void DropTemplate();

 private:
  std::string name_;
  std::string url_;
  std::unique_ptr<pg::Pool> pool_;
};

}  // namespace orvella::testing
