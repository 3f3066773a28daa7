// The experiments (optionally with a lesson plan) and the curriculum textbooks that
// administrators attach to an organisation class.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::roster {

struct ClassAssignmentsDeps {
  repository::Store& store;
};

// GET|POST /org/classes/:id/experiment-assignments and …/textbook-assignments,
// DELETE /org/experiment-assignments/:id and /org/textbook-assignments/:id (administrators).
// School mode.
void RegisterClassAssignmentsRows(middleware::RouteGroups& g, ClassAssignmentsDeps deps);

}  // namespace orvella::features::roster
