#include "internal/server/migrate/migrate.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/log/log.h"
#include "platform/pg/pg.h"

namespace orvella::migrate {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSuffix = ".up.sql";
constexpr auto kLockRetry = std::chrono::milliseconds(50);

const char* const kCreateTable =
    "CREATE TABLE IF NOT EXISTS schema_migrations ("
    "version VARCHAR(128) PRIMARY KEY, "
    "applied_at TIMESTAMPTZ NOT NULL DEFAULT now())";

// Call inside a catch block: rethrows the handled error as "<prefix>: <cause>"; once the
// deadline has passed the cause is the deadline.
[[noreturn]] void Fail(const std::string& prefix, pg::Deadline deadline) {
  if (pg::Clock::now() >= deadline) {
    std::throw_with_nested(std::runtime_error(prefix + ": " + pg::DeadlineExceeded().what()));
  }
  pg::ThrowWrapped(prefix);
}

// Cancels the connection's statement at the deadline; a connection that was sent a cancel is
// not reused.
class Watch {
 public:
  Watch(pg::Pool::Conn& conn, pg::Deadline deadline) : conn_(conn), cancel_(*conn, deadline) {}
  ~Watch() {
    if (cancel_.Stop()) conn_.Discard();
  }

 private:
  pg::Pool::Conn& conn_;
  pg::CancelAt cancel_;
};

// Runs fn(pg::Connection&) on a connection of the pool within the deadline. Errors pass as
// they are, except that a statement cut by the deadline reports the deadline.
template <typename F>
auto Bounded(pg::Pool& pool, pg::Deadline deadline, F&& fn) {
  pg::Pool::Conn conn = pool.Acquire(deadline);
  try {
    Watch watch(conn, deadline);
    return fn(*conn);
  } catch (const pg::DeadlineExceeded&) {
    throw;
  } catch (...) {
    if (pg::Clock::now() >= deadline) throw pg::DeadlineExceeded();
    throw;
  }
}

// Holds the migration lock on its own leased connection; gives it up on destruction with a
// statement that ignores the deadline. When that fails the connection is closed, which ends the
// session and with it the lock.
class MigrationLock {
 public:
  MigrationLock(pg::Pool::Conn& conn, pg::Deadline deadline) : conn_(conn) {
    while (true) {
      if (pg::Clock::now() >= deadline) throw pg::DeadlineExceeded();
      bool got;
      {
        Watch watch(conn_, deadline);
        pg::NonTx tx(*conn_);
        got = tx.exec_params("SELECT pg_try_advisory_lock($1)", kLockKey)[0][0].as<bool>();
      }
      if (!conn_) throw pg::DeadlineExceeded();  // cut at the deadline: the session is gone
      if (got) return;
      auto left = deadline - pg::Clock::now();
      std::this_thread::sleep_for(std::min<pg::Clock::duration>(kLockRetry, left));
    }
  }
  ~MigrationLock() {
    if (!conn_) return;
    try {
      pg::NonTx tx(*conn_);
      tx.exec_params("SELECT pg_advisory_unlock($1)", kLockKey);
    } catch (const std::exception& e) {
      // The lock ends with its connection.
      log::Warn("migration lock not released", {{"error", pg::ErrorMessage(e)}});
      conn_.Discard();
    } catch (...) {
      log::Warn("migration lock not released", {{"error", "unknown error"}});
      conn_.Discard();
    }
  }

 private:
  pg::Pool::Conn& conn_;
};

std::vector<std::string> ListMigrations(const std::string& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  std::vector<std::string> names;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec)) continue;
    std::string name = it->path().filename().string();
    if (name.size() >= kSuffix.size() && name.ends_with(kSuffix)) names.push_back(name);
  }
  if (ec) {
    throw std::runtime_error("read migrations dir: open " + dir + ": " + ec.message());
  }
  std::sort(names.begin(), names.end());  // std::string compares bytes as unsigned
  return names;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("open " + path.string() + ": " + std::strerror(errno));
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) throw std::runtime_error("read " + path.string() + ": " + std::strerror(errno));
  return out.str();
}

void Apply(pg::Deadline deadline, pg::Pool& pool, const std::string& name,
           const std::string& version, const std::string& sql) {
  pg::Pool::Conn conn;
  std::unique_ptr<pg::Work> tx;
  try {
    conn = pool.Acquire(deadline);
  } catch (...) {
    Fail("begin tx for " + name, deadline);
  }
  Watch watch(conn, deadline);
  try {
    tx = std::make_unique<pg::Work>(*conn);
  } catch (...) {
    Fail("begin tx for " + name, deadline);
  }
  try {
    tx->exec(sql);  // one text in the simple query protocol: several statements are fine
  } catch (...) {
    tx.reset();
    Fail("exec migration " + name, deadline);
  }
  try {
    tx->exec_params("INSERT INTO schema_migrations (version) VALUES ($1)", version);
  } catch (...) {
    tx.reset();
    Fail("record migration " + name, deadline);
  }
  try {
    tx->commit();
  } catch (...) {
    tx.reset();
    Fail("commit migration " + name, deadline);
  }
}

}  // namespace

void Up(pg::Deadline deadline, pg::Pool& pool, const std::string& dir) {
  pg::Pool::Conn lock_conn;
  try {
    lock_conn = pool.Acquire(deadline);
  } catch (...) {
    pg::ThrowWrapped("acquire connection");
  }
  std::unique_ptr<MigrationLock> lock;
  try {
    lock = std::make_unique<MigrationLock>(lock_conn, deadline);
  } catch (...) {
    Fail("acquire migration lock", deadline);
  }

  Bounded(pool, deadline, [](pg::Connection& c) {
    pg::NonTx tx(c);
    tx.exec(kCreateTable);
  });

  for (const std::string& name : ListMigrations(dir)) {
    std::string version = name.substr(0, name.size() - kSuffix.size());
    if (IsApplied(deadline, pool, version)) continue;
    std::string sql;
    try {
      sql = ReadFile(fs::path(dir) / name);
    } catch (...) {
      pg::ThrowWrapped("read migration " + name);
    }
    Apply(deadline, pool, name, version, sql);
  }
}

bool IsApplied(pg::Deadline deadline, pg::Pool& pool, const std::string& version) {
  return Bounded(pool, deadline, [&](pg::Connection& c) {
    pg::NonTx tx(c);
    return tx
        .exec_params("SELECT EXISTS (SELECT 1 FROM schema_migrations WHERE version = $1)",
                     version)[0][0]
        .as<bool>();
  });
}

std::pair<std::string, int64_t> LatestVersion(pg::Pool& pool) {
  // Byte order, the order in which the files are applied, whatever the database's collation.
  pg::Result r = pool.Query(
      "SELECT version FROM schema_migrations ORDER BY version COLLATE \"C\" DESC LIMIT 1");
  if (r.empty()) return {"", 0};
  std::string version = r[0][0].as<std::string>();
  int64_t count = 0;
  try {
    count = pool.Query("SELECT count(*) FROM schema_migrations")[0][0].as<int64_t>();
  } catch (const std::exception& e) {
    log::Warn("migration count not read", {{"error", pg::ErrorMessage(e)}});
    count = 0;
  }
  return {version, count};
}

}  // namespace orvella::migrate
