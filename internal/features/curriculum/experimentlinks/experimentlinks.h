// The experiments linked to the curriculum catalogue's knowledge points, one knowledge point or
// many at once, and the coverage of the school's subjects (school mode): every signed-in staff
// user reads, administrators set the links.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::curriculum {

struct ExperimentLinksDeps {
  repository::Store& store;
};

// Staff: GET /curriculum/knowledge-points/:id/experiments, /curriculum/coverage. Administrators:
// PUT /curriculum/knowledge-points/:id/experiments, POST
// /curriculum/knowledge-points/experiments/bulk.
void RegisterExperimentLinksRows(middleware::RouteGroups& g, ExperimentLinksDeps deps);

}  // namespace orvella::features::curriculum
