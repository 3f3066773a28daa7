// The school's project materials beside its experiment reports.
#pragma once

#include <string>

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::gov {

struct ReportsDeps {
  repository::Store& store;
  const std::string& mode;  // "upper" or a school node
};

// Oversight staff: GET and POST /gov/projects.
void RegisterReportsRows(middleware::RouteGroups& g, ReportsDeps deps);

}  // namespace orvella::features::gov
