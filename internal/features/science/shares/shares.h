// The public read of a teacher's shared courseware under /api/v1/public (both modes, no login:
// the share token is the credential).
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::sciencemedia {
class Media;
}

namespace orvella::features::science {

struct SharesDeps {
  repository::Store& store;
  // Fresh play addresses of the shared courseware's media blocks.
  const sciencemedia::Media& media;
};

// Anyone: GET /public/courseware-shares/:token.
void RegisterSharesRows(middleware::RouteGroups& g, SharesDeps deps);

}  // namespace orvella::features::science
