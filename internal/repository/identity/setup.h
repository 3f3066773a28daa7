// The setup state of the node (system_config "setup_completed" and "site_name"): completing the
// first-run setup with its first administrator, and the setup lock that the node's
// re-initialisation (repository/reinit) takes too. Also the node's oversight profile, which the
// setup status reports.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"

namespace orvella::pg {
class Tx;
}  // namespace orvella::pg

namespace orvella::repository {

// Setup was already completed when the completion took the setup lock.
class SetupAlreadyCompleted : public Refusal {
 public:
  SetupAlreadyCompleted() : Refusal(kConflict, "setup already completed") {}
};

// The step of the setup completion that failed, for the caller's reply.
enum class SetupStep {
  kReadStatus,     // reading setup_completed under the lock
  kCreateAdmin,    // inserting the administrator
  kCompleteSetup,  // writing site_name and setup_completed, or the commit
};

// A database failure of CompleteSetupWithAdmin; the driver's error is nested in it and its text
// reads "<step>: <cause>".
class SetupFailed : public std::runtime_error {
 public:
  SetupFailed(SetupStep step, const std::string& text) : std::runtime_error(text), step_(step) {}
  SetupStep step() const { return step_; }

 private:
  SetupStep step_;
};

// The first administrator: the username already trimmed, the bcrypt hash of the password, the
// display name as given. Every other column of the account takes its default (active, no forced
// password change), and the legacy role is "admin".
struct NewAdmin {
  std::string username;
  std::string password_hash;
  std::string display_name;
};

// Marks setup completed in one transaction: when `site_name` is not empty it replaces the stored
// site name (an empty one leaves the stored name as it is); then setup_completed becomes "true".
// A failure rolls everything back and propagates.
void CompleteSetup(Store& store, const std::string& site_name);

// Creates the first administrator and marks setup completed, all in one transaction under the
// setup lock, so that of several concurrent completions exactly one creates an administrator and
// a failure leaves neither the account nor the flag behind. Returns the new account's ID.
// Throws SetupAlreadyCompleted when setup_completed is "true" under the lock, UsernameExists
// (internal/repository/identity/users.h) when the username is taken, SetupFailed for any database
// error.
int64_t CompleteSetupWithAdmin(Store& store, const NewAdmin& admin, const std::string& site_name);

// Takes the transaction-scoped advisory lock that serialises setup completion and
// re-initialisation; held until `tx` ends.
void TakeSetupLock(pg::Tx& tx);

// The node's oversight profile (gov_profile, the row with ID 1).
struct GovProfile {
  std::string level;
  std::string node_name;
  std::string public_base_url;
};

// Reads the profile; throws NoRows when its row is missing.
GovProfile GetGovProfile(Store& store);
// Its one writer is repository/gov (UpdateGovProfile).

}  // namespace orvella::repository
