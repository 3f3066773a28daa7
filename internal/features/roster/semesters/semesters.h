// The school's semesters: the list, create and update, the current semester and delete.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::roster {

struct SemestersDeps {
  repository::Store& store;
};

// GET /semesters (admin, teacher, viewer); POST /semesters, PUT|DELETE /semesters/:id and
// POST /semesters/:id/set-current (administrators). School mode.
void RegisterSemestersRows(middleware::RouteGroups& g, SemestersDeps deps);

}  // namespace orvella::features::roster
