// Update releases of a school: release files uploaded into the object store's bucket "updates"
// through a presigned address, completed (their size and SHA-256 read from the stored bytes) or
// published without a file, one current release per component; the terminals' manifest (no
// token) and the server's manifest with a download address valid 30 minutes.
#pragma once

#include "internal/middleware/route_groups.h"
#include "internal/repository/core/store.h"

namespace orvella::storage {
class Clients;
}

namespace orvella::features::ops {

struct OtaDeps {
  repository::Store& store;
  storage::Clients& clients;  // the object store and its public host
};

// School mode. Public: GET /device/ota/manifest; administrators: GET /ota/manifest,
// /ota/releases, POST /ota/upload/init, /ota/upload/complete, /ota/publish,
// /ota/releases/:id/set-current.
void RegisterOtaRows(middleware::RouteGroups& g, OtaDeps deps);

}  // namespace orvella::features::ops
