// The administrators' API over staff accounts under /api/v1/users: list, create, change,
// deactivate and re-activate accounts, reset passwords, keep the child nodes an account may see,
// and import accounts from a CSV file.
#pragma once

#include <string>

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::identity {

struct UsersDeps {
  repository::Store& store;
  // auth.initial_password: what a reset without a password sets. While empty such resets are
  // refused.
  std::string initial_password;
};

// Administrators: the accounts under /users (with the list's look-ahead), their jurisdiction
// scopes, the import template and the import.
void RegisterUsersRows(middleware::RouteGroups& g, UsersDeps deps);

}  // namespace orvella::features::identity
