// Template downlinks between nodes, in both modes: the templates pending for a child node and
// their acknowledgement (the parent's side, the child authenticated by its sync token and school
// code), and the manual template pull from this node's upper node (the child's side).
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::nodesync {
class Service;
}
namespace orvella::repository {
struct Store;
}

namespace orvella::features::sync {

struct TemplatesDeps {
  repository::Store& store;
  nodesync::Service& sync;  // the pull from the upper node
};

// The public group (the sync token checked by the rows): GET /sync/templates/pending, POST
// /sync/templates/ack. Administrators: POST /sync/pull-templates.
void RegisterTemplatesRows(middleware::RouteGroups& g, TemplatesDeps deps);

}  // namespace orvella::features::sync
