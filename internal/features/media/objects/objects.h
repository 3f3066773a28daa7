// Stored objects (recordings, uploads, experiment media) for the staff console, with seeking.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::s3 {
class Client;
}

namespace orvella::features::mediaarea {

struct ObjectsDeps {
  const s3::Client& minio;  // the object store the objects are read from
};

// GET /media/object (authenticated, staff only). Both modes.
void RegisterObjectsRows(middleware::RouteGroups& g, ObjectsDeps deps);

}  // namespace orvella::features::mediaarea
