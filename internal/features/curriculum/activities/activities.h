// The curriculum catalogue's interdisciplinary activities (school mode): every signed-in staff
// user reads, administrators write.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::curriculum {

struct ActivitiesDeps {
  repository::Store& store;
};

// Staff: GET /curriculum/activities[/:id]. Administrators: POST /curriculum/activities, PUT and
// DELETE /curriculum/activities/:id.
void RegisterActivitiesRows(middleware::RouteGroups& g, ActivitiesDeps deps);

}  // namespace orvella::features::curriculum
