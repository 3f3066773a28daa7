// The materials of teaching scenarios (/api/v1/scenario-materials and under
// /api/v1/teaching-scenarios/:id/materials) and the material collection dimension catalogue
// (/api/v1/material-dimensions), school mode: every signed-in staff user reads them (a student
// token does not), administrators change them.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::curriculum {

struct MaterialsDeps {
  repository::Store& store;
};

// Staff: GET /teaching-scenarios/:id/materials, /material-dimensions[/:id],
// /scenario-materials[/:id]. Administrators: POST /teaching-scenarios/:id/materials, POST,
// PUT and DELETE of material dimensions and scenario materials.
void RegisterMaterialsRows(middleware::RouteGroups& g, MaterialsDeps deps);

}  // namespace orvella::features::curriculum
