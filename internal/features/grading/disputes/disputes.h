// Disputes over the grading of a school's exam submissions, the integrity alerts of a task and
// the graders' step markers of a submission.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::grading {

struct DisputesDeps {
  repository::Store& store;
};

// Graders open disputes, see alerts and keep step markers.
void RegisterDisputesRows(middleware::RouteGroups& g, DisputesDeps deps);

}  // namespace orvella::features::grading
