// An experiment's media files, attached through presigned uploads and detached, and the library
// of demonstration videos.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::experimentmedia {
class ExperimentMedia;
}

namespace orvella::features::experiments {

struct MediaFilesDeps {
  repository::Store& store;
  const experimentmedia::ExperimentMedia& media;  // uploads, download URLs, detaching
};

// School mode: GET /experiment-videos (experiment readers); POST
// /experiments/:id/media/upload/{init,complete}, DELETE /experiments/:id/media (teachers).
void RegisterMediaFilesRows(middleware::RouteGroups& g, MediaFilesDeps deps);
// Upper mode: the media rows (no video library) for administrators.
void RegisterUpperMediaFilesRows(middleware::RouteGroups& g, MediaFilesDeps deps);

}  // namespace orvella::features::experiments
