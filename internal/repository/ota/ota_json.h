// The reply form of a release.
#pragma once

#include "internal/repository/ota/ota.h"
#include "platform/web/web.h"

namespace orvella::repository {

// {"id", "component", "version", "bucket", "object_key", "release_notes" (left out when empty),
// "size_bytes", "sha256" (left out when empty), "is_current", "published_at"}.
web::ojson ToJSON(const OtaRelease& r);

}  // namespace orvella::repository
