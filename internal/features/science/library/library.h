// The science library and the teachers' own coursewares under /api/v1/science (school mode,
// teachers): the resources and their figures, a teacher's coursewares made, copied and shared,
// and their media.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::sciencemedia {
class Media;
}

namespace orvella::features::science {

struct LibraryDeps {
  repository::Store& store;
  // Upload slots and play addresses of the coursewares' media.
  const sciencemedia::Media& media;
};

// Teachers: GET /science/resources[/stats|/:id], POST /science/resources/:id/import-to-mine,
// GET and POST /science/my-coursewares, GET, PUT and DELETE /science/my-coursewares/:id, POST
// /science/my-coursewares/:id/{copy,share,media/upload/init}, GET /science/media/play-url.
void RegisterLibraryRows(middleware::RouteGroups& g, LibraryDeps deps);

}  // namespace orvella::features::science
