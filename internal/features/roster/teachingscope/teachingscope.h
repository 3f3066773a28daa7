// A teacher's own views, limited to the teaching scope: the scope itself, and the students and
// textbook assignments of one of its classes.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::roster {

struct TeachingScopeDeps {
  repository::Store& store;
};

// GET /org/my/teaching-scope, /org/my/classes/:id/students and
// /org/my/classes/:id/textbook-assignments (admin and teacher). School mode.
void RegisterTeachingScopeRows(middleware::RouteGroups& g, TeachingScopeDeps deps);

}  // namespace orvella::features::roster
