// The oversight catalogue: publications (standards, notices, catalogue items) created and
// published on upper nodes, pulled and adopted below, the schools' teaching plans and the
// knowledge graph built from the adopted catalogue.
#pragma once

#include <string>

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::gov {

struct CatalogueDeps {
  repository::Store& store;
  const std::string& mode;         // "upper" or a school node
  const std::string& node_id;      // this node's identifier, for the origin code
  const std::string& seal_secret;  // opens the stored sync token
};

// Oversight staff: GET and POST /gov/publications, POST /gov/publications/:id/{publish,adopt},
// POST /gov/publications/pull, GET and POST /gov/plans, GET /gov/kg,
// POST /gov/kg/{nodes,edges,rebuild}.
void RegisterCatalogueRows(middleware::RouteGroups& g, CatalogueDeps deps);

}  // namespace orvella::features::gov
