// The administrators' rostered students: a class's list and the paged list of all, create,
// update and delete, and the filling of a class from a CSV file with its sample file.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::roster {

struct StudentsDeps {
  repository::Store& store;
};

// GET|POST /org/classes/:id/students, GET …/import/template, POST …/import, GET /org/students,
// PUT|DELETE /org/students/:id (administrators). School mode.
void RegisterStudentsRows(middleware::RouteGroups& g, StudentsDeps deps);

}  // namespace orvella::features::roster
