// The process evaluation dimension catalogue under /api/v1/process-eval-dimensions (school mode):
// every signed-in staff user reads it (a student token does not), administrators change it.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::curriculum {

struct ProcessEvalDeps {
  repository::Store& store;
};

// Staff: GET /process-eval-dimensions[/:id]. Administrators: POST /process-eval-dimensions, PUT
// and DELETE /process-eval-dimensions/:id.
void RegisterProcessEvalRows(middleware::RouteGroups& g, ProcessEvalDeps deps);

}  // namespace orvella::features::curriculum
