// system_config: small persistent node settings as text keys and values. GetConfig is the one
// reader; every writer upserts through SetConfig.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "internal/repository/core/store.h"

namespace orvella::pg {
class Tx;
}  // namespace orvella::pg

namespace orvella::repository {

// The value stored under `key`, unchanged (a NULL value reads as ""). Throws NoRows when the key
// has no row; readers treat any error as "not set".
std::string GetConfig(Store& store, const std::string& key);
// The same read sent now and read later, so it travels with the caller's other statements.
struct SentConfig;
std::shared_ptr<SentConfig> SendConfig(Store& store, const std::string& key);
std::string ReadConfig(SentConfig& sent);
// SendConfig without a sync point of its own: it shares the one of the fiber's next statement
// (pg::Pool::SendJoined), in one implicit transaction with it; a read that failed before it in
// that transaction skips it (pg::StatementSkipped).
std::shared_ptr<SentConfig> SendConfigJoined(Store& store, const std::string& key);
// The same reads with a key that has no row as an empty answer instead of NoRows (a failed read
// still throws): for readers to whom an absent setting is a usual state, not a fault.
std::optional<std::string> FindConfig(Store& store, const std::string& key);
std::optional<std::string> ReadConfigIfStored(SentConfig& sent);

// Inserts or replaces the value of `key`, stamping updated_at with the current time.
void SetConfig(Store& store, const std::string& key, const std::string& value);
// The same inside a caller's transaction.
void SetConfig(pg::Tx& tx, const std::string& key, const std::string& value);

// Stores `value` under `key` only when the key has no row yet; false when it had one (the
// stored value stays: of several writers racing, the first wins).
bool InsertConfigIfAbsent(Store& store, const std::string& key, const std::string& value);

// Whether "setup_completed" is exactly "true". A read error, a missing row included, throws.
bool IsSetupCompleted(Store& store);

// The setup flag as the running server knows it: read from system_config until it reads true,
// then held in memory, since only re-initialisation and the factory wipe undo setup, and they
// call Forget() once they have. One per server, shared by every request.
class SetupState {
 public:
  explicit SetupState(Store& store) : store_(store) {}
  SetupState(const SetupState&) = delete;
  SetupState& operator=(const SetupState&) = delete;

  // IsSetupCompleted, without a read once it has been true. Throws as it does.
  bool Completed();
  // Completed, with a flag that cannot be read counting as not set up.
  bool CompletedOrFalse();
  // Setup was undone: the next question reads the flag again.
  void Forget();

 private:
  Store& store_;
  std::atomic<bool> done_{false};
  // Bumped by Forget, so a read that began before it cannot store a stale "true".
  std::atomic<uint64_t> generation_{0};
};

}  // namespace orvella::repository
