// How a terminal gets its local token: the rooms and seats an operator picks from, registration
// at a seat (by its serial or its number) or without one, and the check of a terminal's
// credentials. No credentials asked. School mode.
#pragma once

#include <string>

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::online {
class Tracker;
}
namespace orvella::nodesync {
class Reports;
}
namespace orvella::push {
class Pusher;
}
namespace orvella::middleware {
class TeacherCheck;
}

namespace orvella::features::terminals {

struct RegistrationDeps {
  repository::Store& store;
  online::Tracker& online;                  // terminal presence
  nodesync::Reports& sync;                  // the node's terminal figures changed
  push::Pusher& push;                       // a displaced holder ends its practice
  middleware::TeacherCheck& teacher_check;  // staff credentials typed in at the terminal
  const std::string& cloud_token_secret;    // the key of cloud-issued terminal tokens
};

// GET /device/labs, /device/labs/:id/seats; POST /device/register, /device/register-by-seat,
// /device/connect, /device/verify.
void RegisterRegistrationRows(middleware::RouteGroups& g, RegistrationDeps deps);

}  // namespace orvella::features::terminals
