/*
 * Completes the node's first-run setup and reads and writes its oversight profile. The completion
 * that creates an administrator holds one transaction from the advisory lock through the status
 * check and the insert to the commit, and labels database errors with the step that failed.
 */
#include "internal/repository/identity/setup.h"

#include <exception>
#include <optional>
#include <vector>

#include "internal/repository/identity/users.h"
#include "platform/pg/pg.h"

namespace orvella::repository {
namespace {

// Transaction-scoped advisory lock that serialises setup completion and re-initialisation.
constexpr int64_t kSetupLockKey = 0x4f52564c53455455;  // "ORVLSETU"

constexpr const char* kTakeSetupLock = "SELECT pg_advisory_xact_lock($1)";

// Call inside a catch block: throws SetupFailed("<prefix>: <cause>") with the cause nested.
[[noreturn]] void ThrowStep(SetupStep step, const std::string& prefix) {
  std::string cause = "unknown error";
  try {
    throw;
  } catch (const std::exception& e) {
    cause = pg::ErrorMessage(e);
  } catch (...) {
    // not a standard error: its cause reads "unknown error"; it stays nested below
  }
  // The inner handlers have ended, so the caller's exception is the current one again and is what
  // gets nested.
  std::throw_with_nested(SetupFailed(step, prefix + ": " + cause));
}

void WriteCompletion(pg::Tx& tx, const std::string& site_name) {
  if (!site_name.empty()) SetConfig(tx, "site_name", site_name);
  SetConfig(tx, "setup_completed", "true");
}

}  // namespace

void CompleteSetup(Store& store, const std::string& site_name) {
  store.pool.WithTx([&](pg::Work& tx) { WriteCompletion(tx, site_name); });
}

int64_t CompleteSetupWithAdmin(Store& store, const NewAdmin& admin, const std::string& site_name) {
  // The connection is declared before the transaction, which is therefore destroyed first. Both
  // live outside the try blocks because all three steps share them.
  pg::Pool::Conn conn;
  std::optional<pg::Work> tx;
  std::string state;
  try {
    conn = store.pool.Acquire();
    tx.emplace(*conn);
    // The lock comes before the read: a concurrent completion waits here until the first one
    // commits, then reads "true" and is refused.
    TakeSetupLock(*tx);
    pg::Result r =
        tx->exec_params("SELECT value FROM system_config WHERE key = $1", "setup_completed");
    if (r.empty()) throw pg::NoRows();
    // A NULL value reads as an empty string and counts as not completed.
    state = r[0][0].as<std::string>(std::string());
  } catch (...) {
    ThrowStep(SetupStep::kReadStatus, "read setup status");
  }
  if (state == "true") throw SetupAlreadyCompleted();

  int64_t id = 0;
  try {
    id = tx->exec_params1(
               "INSERT INTO users (username, password_hash, display_name, role) "
               "VALUES ($1, $2, $3, 'admin') RETURNING id",
               admin.username, admin.password_hash, admin.display_name)[0]
             .as<int64_t>();
  } catch (const std::exception& e) {
    // A taken username gets its own error, since the caller can correct it.
    if (pg::IsUniqueViolation(e)) throw UsernameExists();
    ThrowStep(SetupStep::kCreateAdmin, "create admin");
  }

  try {
    WriteCompletion(*tx, site_name);
    tx->commit();
  } catch (...) {
    ThrowStep(SetupStep::kCompleteSetup, "complete setup");
  }
  return id;
}

void TakeSetupLock(pg::Tx& tx) { tx.exec_params(kTakeSetupLock, kSetupLockKey); }

GovProfile GetGovProfile(Store& store) {
  pg::Row row =
      store.pool.QueryRow("SELECT level, node_name, public_base_url FROM gov_profile WHERE id = 1");
  GovProfile p;
  // NULL columns become empty strings.
  p.level = row[0].as<std::string>(std::string());
  p.node_name = row[1].as<std::string>(std::string());
  p.public_base_url = row[2].as<std::string>(std::string());
  return p;
}

void UpdateGovProfile(Store& store, const GovProfile& p) {
  store.pool.Exec(
      "UPDATE gov_profile SET level = $1, node_name = $2, public_base_url = $3,"
      " updated_at = now() WHERE id = 1",
      p.level, p.node_name, p.public_base_url);
}

}  // namespace orvella::repository
