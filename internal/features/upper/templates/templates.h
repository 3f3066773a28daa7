// The upper node's side of the template downlink that only an upper node serves: administrators
// publish experiments as templates to child nodes and list the publications; a child downloads
// the media of a publication while it is pending for it.
#pragma once

#include <cstdint>

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::s3 {
class Client;
}

namespace orvella::features::upper {

struct TemplatesDeps {
  repository::Store& store;
  // The object store of the template media downloads.
  const s3::Client& minio;
  // The largest template media object served (sync.max_recording_bytes).
  int64_t max_media_bytes = 524288000;
};

// Administrators: GET /upper/templates/publications, POST /upper/templates/publish. Children (the
// public group, the sync token checked by the row): GET /sync/template-media. Upper mode.
void RegisterTemplatesRows(middleware::RouteGroups& g, TemplatesDeps deps);

}  // namespace orvella::features::upper
