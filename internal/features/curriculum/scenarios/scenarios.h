// The teaching scenario catalogue under /api/v1/teaching-scenarios (school mode): every signed-in
// staff user reads it (a student token does not), administrators change it.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::curriculum {

struct ScenariosDeps {
  repository::Store& store;
};

// Staff: GET /teaching-scenarios[/:id]. Administrators: POST /teaching-scenarios, PUT and DELETE
// /teaching-scenarios/:id.
void RegisterScenariosRows(middleware::RouteGroups& g, ScenariosDeps deps);

}  // namespace orvella::features::curriculum
