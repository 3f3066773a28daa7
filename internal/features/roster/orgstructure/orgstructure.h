// The organisation structure of the roster: the tree, colleges, majors and classes, kept by the
// administrators. An upper node keeps colleges and majors only.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::roster {

struct OrgStructureDeps {
  repository::Store& store;
};

// GET /org/tree; GET|POST /org/colleges, /org/majors, /org/classes and PUT|DELETE of each by :id
// (administrators). School mode.
void RegisterOrgStructureRows(middleware::RouteGroups& g, OrgStructureDeps deps);
// The colleges' and majors' rows of the school (administrators). Upper mode.
void RegisterUpperOrgStructureRows(middleware::RouteGroups& g, OrgStructureDeps deps);

}  // namespace orvella::features::roster
