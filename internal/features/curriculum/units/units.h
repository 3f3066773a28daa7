// The chapters ("units") of the curriculum catalogue's textbooks with their sections and
// knowledge points, under /api/v1/curriculum (school mode): every signed-in staff user reads (a
// student token does not), administrators write.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::curriculum {

struct UnitsDeps {
  repository::Store& store;
};

// Staff: GET /curriculum/textbooks/:id/units, /curriculum/units/:id[/sections|/knowledge-points],
// /curriculum/knowledge-points/:id. Administrators: POST, PUT and DELETE of chapters, sections
// and knowledge points.
void RegisterUnitsRows(middleware::RouteGroups& g, UnitsDeps deps);

}  // namespace orvella::features::curriculum
