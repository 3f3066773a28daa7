// The student portal's login: a student signs in with the ID-card number and the name and gets a
// student token of two hours, behind a guard against guessing.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::config {
struct Config;
}
namespace orvella::repository {
struct Store;
class SetupState;
}  // namespace orvella::repository

namespace orvella::features::studentportal {

struct LoginDeps {
  const config::Config& cfg;  // the token signing secret
  repository::Store& store;
  repository::SetupState& setup_state;  // no login before the setup is complete
};

// POST /student-auth/login (public). School mode.
void RegisterLoginRows(middleware::RouteGroups& g, LoginDeps deps);

}  // namespace orvella::features::studentportal
