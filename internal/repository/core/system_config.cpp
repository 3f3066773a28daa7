/*
 * Reads and writes system_config rows and keeps the setup flag in memory once it is true. The
 * direct and the sent reads share one SELECT and end in StoredValue, which tells a missing row
 * from an empty value; the throwing reads add ConfigValue on top. SetupState builds on
 * IsSetupCompleted and uses two atomics, so its callers need no lock.
 */
#include "internal/repository/core/system_config.h"

#include "internal/repository/core/errors.h"
#include "internal/repository/core/skipped_step.h"
#include "platform/pg/pg.h"

namespace orvella::repository {
namespace {

constexpr const char* kUpsert =
    "INSERT INTO system_config (key, value, updated_at) VALUES ($1, $2, now()) "
    "ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value, updated_at = now()";

}  // namespace

namespace {

constexpr char kSelectConfig[] = "SELECT value FROM system_config WHERE key = $1";

// Only the absence of a row gives nullopt; a row whose value is NULL gives "". The upsert's
// conflict on key implies that key is unique, so looking at the first row is enough.
std::optional<std::string> StoredValue(const pg::Result& rows) {
  if (rows.empty()) return std::nullopt;
  return rows[0][0].is_null() ? std::string() : rows[0][0].as<std::string>();
}

std::string ConfigValue(const pg::Result& rows) {
  std::optional<std::string> value = StoredValue(rows);
  if (!value) throw pg::NoRows();
  return std::move(*value);
}

}  // namespace

// The header only declares this type, so callers hold a pending read through the shared_ptr
// without seeing the pg type inside.
struct SentConfig {
  pg::Pending rows;
};

std::string GetConfig(Store& store, const std::string& key) {
  return ConfigValue(store.pool.Query(kSelectConfig, key));
}

std::shared_ptr<SentConfig> SendConfig(Store& store, const std::string& key) {
  return std::make_shared<SentConfig>(SentConfig{store.pool.Send(kSelectConfig, key)});
}

std::shared_ptr<SentConfig> SendConfigJoined(Store& store, const std::string& key) {
  return std::make_shared<SentConfig>(SentConfig{store.pool.SendJoined(kSelectConfig, key)});
}

std::string ReadConfig(SentConfig& sent) { return ConfigValue(sent.rows.Get()); }

std::optional<std::string> FindConfig(Store& store, const std::string& key) {
  return StoredValue(store.pool.Query(kSelectConfig, key));
}

std::optional<std::string> ReadConfigIfStored(SentConfig& sent) {
  return StoredValue(sent.rows.Get());
}

void SetConfig(Store& store, const std::string& key, const std::string& value) {
  store.pool.Exec(kUpsert, key, value);
}

void SetConfig(pg::Tx& tx, const std::string& key, const std::string& value) {
  tx.exec_params(kUpsert, key, value);
}

// On a conflict DO NOTHING affects 0 rows, so the count alone gives the answer and no separate
// read is needed before the insert.
bool InsertConfigIfAbsent(Store& store, const std::string& key, const std::string& value) {
  return store.pool.Exec(
             "INSERT INTO system_config (key, value, updated_at) VALUES ($1, $2, now())"
             " ON CONFLICT (key) DO NOTHING",
             key, value) > 0;
}

bool IsSetupCompleted(Store& store) { return GetConfig(store, "setup_completed") == "true"; }

bool SetupState::Completed() {
  if (done_.load()) return true;
  // Taken before the query: if Forget runs while the query is under way the numbers differ, and
  // the answer is returned but not held.
  const uint64_t gen = generation_.load();
  const bool done = IsSetupCompleted(store_);
  if (done && generation_.load() == gen) done_.store(true);
  return done;
}

bool SetupState::CompletedOrFalse() {
  try {
    return Completed();
  } catch (const std::exception& e) {
    SkipStep("read setup state", e);
    return false;
  }
}

void SetupState::Forget() {
  // With the bump first, a true that a reader stored just before it is still cleared by the next
  // line.
  generation_.fetch_add(1);
  done_.store(false);
}

}  // namespace orvella::repository
