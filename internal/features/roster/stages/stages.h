// The school's stages of schooling and grades: the lists every signed-in user sees (only what is
// switched on) and the administrators' lists and switches. Nothing is created or deleted here;
// the DELETE rows switch a row off.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::roster {

struct StagesDeps {
  repository::Store& store;
};

// GET /school-stages and /school-grades (signed in); GET …/manage, DELETE …/:code and
// POST …/:code/enable of both (administrators). School mode.
void RegisterStagesRows(middleware::RouteGroups& g, StagesDeps deps);

}  // namespace orvella::features::roster
