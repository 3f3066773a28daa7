// The site content pack of administrators: an export into a folder on this server's disk, an
// import from one, both as background jobs, and the jobs' progress.
#pragma once

#include "internal/middleware/route_groups.h"
#include "internal/repository/core/store.h"

namespace orvella::contentpack {
class Service;
}

namespace orvella::features::ops {

struct ContentPackDeps {
  repository::Store& store;
  orvella::contentpack::Service& packs;
};

// School mode, administrators: POST /ops/content-pack/export, POST /ops/content-pack/import,
// GET /ops/content-pack/jobs/:id.
void RegisterContentPackRows(middleware::RouteGroups& g, ContentPackDeps deps);

}  // namespace orvella::features::ops
