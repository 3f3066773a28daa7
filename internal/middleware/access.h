// The access load of the authenticated chain and the forced password change.
#pragma once

#include <string>
#include <vector>

#include "internal/repository/identity/rbac.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::middleware {

// The signed-in staff user's access for one request, stored under "user_access".
struct UserAccessContext {
  bool is_custom_role = false;           // the primary group is a custom group
  std::vector<std::string> permissions;  // codes the user holds through that group
  std::string role;                      // the account's legacy role as it is now
  bool must_change_password = false;     // the account's flag as loaded with the access
  int64_t user_id = 0;
  repository::AccountProfile profile;  // read in the same statement
};

// For a staff token: reads the account as it is now. A user that no longer exists or is
// inactive is refused 401 {"error":"invalid token"}; a failed read 500
// {"error":"access load failed"} (a busy or lost database is thrown on: pg::IsUnavailable).
// Otherwise stores "user_access" and rewrites the role of the stored claims to the account's
// current role, so guards and handlers judge that role, not the one written in an older token.
// Student tokens and requests without claims pass untouched.
web::Handler LoadUserAccess(repository::Store& store);

// Refuses a staff user whose password must be changed (403 "must_change_password"), except on
// the exempt paths. Uses the flag loaded by LoadUserAccess; without it, reads the user, and a
// failed read lets the request through.
web::Handler RequirePasswordChanged(repository::Store& store);

// The request's access, or null when there is none (student tokens, public routes).
const UserAccessContext* CurrentUserAccess(const web::Context& c);

}  // namespace orvella::middleware
