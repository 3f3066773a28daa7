// Staff login and the signed-in user's own profile, dashboard and teaching figures.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::config {
struct Config;
}
namespace orvella::repository {
struct Store;
class SetupState;
}  // namespace orvella::repository

namespace orvella::features::identity {

struct LoginDeps {
  const config::Config& cfg;            // the mode, the token secret and lifetime
  repository::Store& store;
  repository::SetupState& setup_state;  // no login before the setup is completed
};

// Public: POST /auth/login. Signed in: GET /auth/me (with its look-ahead), GET /auth/me/dashboard,
// GET /auth/me/dashboard/experiments/:experimentId.
void RegisterLoginRows(middleware::RouteGroups& g, LoginDeps deps);

}  // namespace orvella::features::identity
