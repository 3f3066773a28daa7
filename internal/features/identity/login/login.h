// Staff login and the signed-in user's own profile, dashboard and teaching figures.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::config {
struct Config;
}
namespace orvella::ratelimit {
class LoginGuard;
}
namespace orvella::repository {
struct Store;
class SetupState;
}  // namespace orvella::repository

namespace orvella::features::identity {

struct LoginDeps {
  const config::Config& cfg;  // the mode, the token secret and lifetime
  repository::Store& store;
  repository::SetupState& setup_state;  // no login before the setup is completed
  // Brute-force protection of staff passwords (ratelimit::kStaffLoginLimits), shared with every
  // other row that checks one. Only failures stay counted, so successful logins never use up
  // the budget.
  ratelimit::LoginGuard& login_guard;
};

// Public: POST /auth/login. Signed in: GET /auth/me (with its look-ahead), GET /auth/me/dashboard,
// GET /auth/me/dashboard/experiments/:experimentId.
void RegisterLoginRows(middleware::RouteGroups& g, LoginDeps deps);

}  // namespace orvella::features::identity
