// Teacher assignments: who teaches in a college, a major or a class, seen from the tree, assigned
// and removed one by one, and imported from a CSV file with its sample file.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::roster {

struct TeacherAssignmentsDeps {
  repository::Store& store;
};

// GET /org/colleges/:id/teachers and /org/majors/:id/teachers, POST /org/teachers/assign,
// DELETE /org/teacher-assignments/:id, GET /org/teacher-assignments/import/template,
// POST /org/teacher-assignments/import (administrators). School mode.
void RegisterTeacherAssignmentsRows(middleware::RouteGroups& g, TeacherAssignmentsDeps deps);

}  // namespace orvella::features::roster
