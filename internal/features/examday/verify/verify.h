// A proctor's confirmation of the candidate at a seat of a school's exam session.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::examday {

struct VerifyDeps {
  repository::Store& store;
};

// Proctor roles (the endpoint admits only proctors of the session's room group).
void RegisterVerifyRows(middleware::RouteGroups& g, VerifyDeps deps);

}  // namespace orvella::features::examday
