// The two small user lookups of login, setup and administrator re-checks.
#pragma once

#include <cstdint>
#include <string>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct UserLogin {
  int64_t id = 0;
  std::string password_hash;
  std::string role;  // the legacy role code
  std::string display_name;
  bool is_active = false;
};

// The user whose username equals `username` exactly (case-sensitive, nothing trimmed). Throws
// NoRows when there is none.
UserLogin GetUserByUsername(Store& store, const std::string& username);

// Whether a user has exactly this username.
bool UserExists(Store& store, const std::string& username);

}  // namespace orvella::repository
