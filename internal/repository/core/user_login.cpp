/*
 * Looks up users by exact name with one bound query per call, either the login fields or a plain
 * yes or no.
 */
#include "internal/repository/core/user_login.h"

#include "internal/repository/core/errors.h"
#include "platform/pg/pg.h"

namespace orvella::repository {

UserLogin GetUserByUsername(Store& store, const std::string& username) {
  pg::Row row = store.pool.QueryRow(
      "SELECT id, password_hash, role, display_name, is_active FROM users WHERE username = $1",
      username);
  UserLogin u;
  u.id = row[0].as<int64_t>();
  // The argument to as is the fallback for NULL: missing text reads as "", and a missing is_active
  // counts as inactive. The id has no fallback.
  u.password_hash = row[1].as<std::string>(std::string());
  u.role = row[2].as<std::string>(std::string());
  u.display_name = row[3].as<std::string>(std::string());
  u.is_active = row[4].as<bool>(false);
  return u;
}

bool UserExists(Store& store, const std::string& username) {
  return store.pool.QueryRow("SELECT EXISTS (SELECT 1 FROM users WHERE username = $1)", username)[0]
      .as<bool>();
}

}  // namespace orvella::repository
