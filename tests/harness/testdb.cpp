/*
 * Creates and drops test databases through short-lived administrative connections. The first
 * migrated database of a process makes sure a template exists, building and migrating it when it
 * is absent; after that each one is a CREATE DATABASE clone, so migrations do not run per test.
 * The template's name carries a hash of the migration files, so changed migrations lead to a new
 * template. A mutex serialises threads of the process and a PostgreSQL advisory lock serialises
 * processes.
 */
#include "tests/harness/testdb.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <thread>

#include "internal/server/migrate/migrate.h"
#include "platform/pg/conninfo.h"
#include "platform/pg/pg.h"

namespace orvella::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaultAdminUrl =
    "postgresql://postgres@127.0.0.1:5434/postgres?sslmode=disable";
// Serialises the template's creation across test processes (any key but the migration lock's).
constexpr int64_t kTemplateLockKey = 84937201402;
constexpr const char* kBuildPrefix = "orvella_template_build_";

std::mutex template_mu;
// Guarded by template_mu. Once true, later fixtures skip the advisory lock and the lookup.
bool template_ready = false;

struct AdminConn {
  explicit AdminConn(const std::string& url) : conn(pg::ParseConnString(url).ConnInfo()) {}
  pg::Connection conn;

  void Run(const std::string& sql) {
    // PostgreSQL refuses CREATE DATABASE and DROP DATABASE inside a transaction block, so
    // statements run without one.
    pg::NonTx tx(conn);
    tx.exec(sql);
  }
};

// CREATE/ALTER/DROP DATABASE fail while a closing session still sits on the source database;
// such sessions go away within moments.
void RetryWhileInUse(AdminConn& admin, const std::string& sql) {
  for (int attempt = 0;; ++attempt) {
    try {
      admin.Run(sql);
      return;
    } catch (const std::exception& e) {
      // 55006 is PostgreSQL's object_in_use. It is retried up to 100 times with 100 ms between
      // tries, about 10 s in all; other errors are rethrown at once.
      if (pg::SqlState(e) != "55006" || attempt >= 100) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void DropDatabase(AdminConn& admin, const std::string& name) {
  // IF EXISTS makes an absent name no error, and FORCE ends sessions still connected to the
  // database.
  RetryWhileInUse(admin,
                  "DROP DATABASE IF EXISTS " + admin.conn.quote_name(name) + " WITH (FORCE)");
}

void EnsureTemplate() {
  std::lock_guard guard(template_mu);
  if (template_ready) return;
  AdminConn admin(TestDatabase::AdminUrl());
  {
    pg::NonTx tx(admin.conn);
    // A session-level lock, so it outlives this block. The lookup has to come after it: a process
    // that waited here then finds the template the other one finished.
    tx.exec_params("SELECT pg_advisory_lock($1)", kTemplateLockKey);
  }
  // The lock goes with the admin session when this function returns.
  bool exists;
  std::vector<std::string> leftovers;
  {
    pg::NonTx tx(admin.conn);
    exists = !tx.exec_params("SELECT 1 FROM pg_database WHERE datname = $1",
                             TestDatabase::TemplateName())
                  .empty();
    // Builds run only under the lock, so names found here belong to runs that died. starts_with is
    // used because "_" is a wildcard in LIKE. A finished template never matches, since hex digits
    // follow its prefix where a build has "build_".
    for (const auto& row : tx.exec_params("SELECT datname FROM pg_database WHERE "
                                          "starts_with(datname, $1)",
                                          std::string(kBuildPrefix))) {
      leftovers.push_back(row[0].as<std::string>());
    }
  }
  if (!exists) {
    // Built under another name and renamed when complete, so a crash halfway leaves no template
    // that looks finished.
    for (const auto& name : leftovers) DropDatabase(admin, name);
    std::string build = kBuildPrefix + std::to_string(::getpid());
    admin.Run("CREATE DATABASE " + admin.conn.quote_name(build) + " TEMPLATE template0");
    try {
      // The pool ends with the try block, so its sessions are closing before the rename, which
      // PostgreSQL refuses while others are connected.
      pg::Pool pool(pg::ReplaceDatabase(TestDatabase::AdminUrl(), build), 4);
      migrate::Up(pg::DeadlineIn(std::chrono::minutes(5)), pool, TestDatabase::MigrationsDir());
    } catch (...) {
      try {
        DropDatabase(admin, build);
      } catch (...) {
        // the migration's failure is the one to report
      }
      pg::ThrowWrapped("migrate test template");
    }
    RetryWhileInUse(admin, "ALTER DATABASE " + admin.conn.quote_name(build) + " RENAME TO " +
                               admin.conn.quote_name(TestDatabase::TemplateName()));
  }
  // Reached only on success, so after a failed build the next fixture tries again.
  template_ready = true;
}

std::string UniqueName() {
  static std::atomic<int> counter{0};
  static const unsigned salt = std::random_device{}();
  const int n = ++counter;
  std::mt19937 rng(salt ^ static_cast<unsigned>(n));
  // Gives names such as t_4242_3_0a1b2c. The pid separates running processes, the counter the
  // databases of one process, and the salted part keeps clear of leftovers from an earlier process
  // with the same pid.
  return fmt::format("t_{}_{}_{:06x}", ::getpid(), n, rng() & 0xffffff);
}

bool IsRepoMigrations(const fs::path& dir) {
  std::error_code ec;
  // Two levels above deploy/migrations is the repository root, which is recognised by its
  // CMakeLists.txt.
  return fs::is_directory(dir, ec) &&
         fs::exists(dir.parent_path().parent_path() / "CMakeLists.txt", ec);
}

}  // namespace

TestDatabase::TestDatabase(Source source) {
  // An empty database is cloned from template0, so it needs neither the template nor the
  // migrations.
  if (source == Source::kMigrated) EnsureTemplate();
  name_ = UniqueName();
  url_ = pg::ReplaceDatabase(AdminUrl(), name_);
  AdminConn admin(AdminUrl());
  const std::string from = source == Source::kMigrated ? TemplateName() : "template0";
  RetryWhileInUse(admin, "CREATE DATABASE " + admin.conn.quote_name(name_) + " TEMPLATE " +
                             admin.conn.quote_name(from));
}

TestDatabase::~TestDatabase() {
  // The pool's connections are closed before the drop. Failures are only printed, because an
  // exception leaving a destructor would end the process.
  pool_.reset();
  try {
    AdminConn admin(AdminUrl());
    DropDatabase(admin, name_);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "test database %s not dropped: %s\n", name_.c_str(),
                 pg::ErrorMessage(e).c_str());
  }
}

pg::Pool& TestDatabase::Pool() {
  if (!pool_) pool_ = std::make_unique<pg::Pool>(url_);
  return *pool_;
}

std::string TestDatabase::AdminUrl() {
  const char* v = std::getenv("ORVELLA_TEST_PG_URL");
  return v != nullptr && *v != '\0' ? v : kDefaultAdminUrl;
}

std::string TestDatabase::MigrationsDir() {
  const char* v = std::getenv("ORVELLA_TEST_MIGRATIONS_DIR");
  if (v != nullptr && *v != '\0') return v;
  // This source sits at <repo>/tests/harness; the path may be relative to the build folder.
  fs::path here = fs::path(__FILE__);
  std::vector<fs::path> candidates = {fs::absolute(here).parent_path().parent_path().parent_path() /
                                      "deploy" / "migrations"};
  std::error_code ec;
  // Walks from the working folder up to the root: /repo/build adds /repo/build/deploy/migrations,
  // /repo/deploy/migrations and /deploy/migrations. The root is its own parent, hence the explicit
  // break.
  for (fs::path dir = fs::current_path(ec); !ec && !dir.empty(); dir = dir.parent_path()) {
    candidates.push_back(dir / "deploy" / "migrations");
    if (dir == dir.parent_path()) break;
  }
  for (const auto& c : candidates) {
    if (IsRepoMigrations(c)) return fs::weakly_canonical(c, ec).string();
  }
  // When no candidate qualifies, the path derived from the source file is returned although it was
  // not found.
  return candidates.front().string();
}

std::string TestDatabase::TemplateName() {
  static const std::string name = [] {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(MigrationsDir(), ec)) {
      if (e.path().extension() == ".sql") files.push_back(e.path());
    }
    // Directory iteration has no fixed order; without sorting, the same files could hash to
    // different names.
    std::sort(files.begin(), files.end());
    // FNV-1a over every file's name and contents.
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](std::string_view bytes) {
      for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
      }
    };
    for (const auto& f : files) {
      mix(f.filename().string());
      // A zero byte ends the name, so file "a" with body "bc" and file "ab" with body "c" hash
      // differently. The length is explicit because "\0" alone would make an empty view.
      mix(std::string_view("\0", 1));
      std::ifstream in(f, std::ios::binary);
      std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      mix(body);
    }
    return fmt::format("{}{:016x}", kTemplatePrefix, h);
  }();
  return name;
}

void TestDatabase::DropTemplate() {
  // Mutex first, then the advisory lock, in the same order as EnsureTemplate.
  std::lock_guard guard(template_mu);
  AdminConn admin(AdminUrl());
  {
    pg::NonTx tx(admin.conn);
    tx.exec_params("SELECT pg_advisory_lock($1)", kTemplateLockKey);
  }
  DropDatabase(admin, TemplateName());
  template_ready = false;
}

}  // namespace orvella::testing
