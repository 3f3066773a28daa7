// The teaching assistant's libraries, documents and slices for staff: the access status, school
// and personal knowledge libraries, document uploads turned into coded slices (by the local
// model when it is switched on, else by rules) and the slices' listing and editing.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::config {
struct Config;
}
namespace orvella::repository {
struct Store;
}
namespace orvella::s3 {
class Client;
}

namespace orvella::features::ai {

struct TeachingDeps {
  const config::Config& cfg;  // mode and teach_buddy
  repository::Store& store;
  const s3::Client& minio;  // the stored copies of uploaded documents (bucket "uploads")
};

// Signed-in staff under "/teach-buddy" (school only): GET /status, GET and POST /libraries,
// GET and POST /libraries/:id/documents, GET /documents/:id/slices, PUT /slices/:id.
void RegisterTeachingRows(middleware::RouteGroups& g, TeachingDeps deps);

}  // namespace orvella::features::ai
