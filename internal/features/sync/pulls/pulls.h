// Pulls on demand, for administrators, in both modes: the exam tasks and the oversight
// publications from this node's upper node, and (an upper node) the organisation from the
// maker's cloud. The template pull is the template downlink's (features/sync/templates).
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::nodesync {
class Service;
}

namespace orvella::features::sync {

struct PullsDeps {
  nodesync::Service& sync;
};

// Administrators: POST /sync/pull-exam-tasks, /sync/pull-gov-publications,
// /sync/pull-org-from-cloud.
void RegisterPullsRows(middleware::RouteGroups& g, PullsDeps deps);

}  // namespace orvella::features::sync
