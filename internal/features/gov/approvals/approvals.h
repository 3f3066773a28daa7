// Approvals that climb to the level deciding them and come back down when pulled, the
// summaries with the three-openings rates pushed upward and rolled up, and the upper node's view
// of its children with the fetch of a child's record. Both modes.
#pragma once

#include <string>

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::gov {

struct ApprovalsDeps {
  repository::Store& store;
  const std::string& mode;         // "upper" or a school node
  const std::string& node_id;      // this node's identifier, for the origin code
  const std::string& seal_secret;  // opens the sync token and the children's pull tokens
  // sync.allow_loopback_callbacks: a child's record may be fetched from this machine or its link.
  bool allow_local_callbacks = false;
};

// Oversight staff: GET and POST /gov/approvals, POST /gov/approvals/:id/decide,
// POST /gov/approvals/pull, POST /gov/summary/{push,rollup}, GET /gov/summaries,
// GET /gov/children, GET /gov/children/:id/detail.
void RegisterApprovalsRows(middleware::RouteGroups& g, ApprovalsDeps deps);

}  // namespace orvella::features::gov
