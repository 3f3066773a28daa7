// Class learning states: the overview of a class per curriculum node, a student's states, and
// the states teachers set by hand, one at a time or for a batch of students. A teacher reaches
// the classes of the teaching scope only.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::learning {

struct StatesDeps {
  repository::Store& store;
};

// GET /org/classes/:id/learning-overview, GET|PUT /org/classes/:id/students/:studentId/
// learning-states, POST /org/classes/:id/learning-states/batch, and the two reads under
// /org/my/classes (admin and teacher). School mode.
void RegisterStatesRows(middleware::RouteGroups& g, StatesDeps deps);

}  // namespace orvella::features::learning
