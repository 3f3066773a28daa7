// The stored-object endpoint (objects.h), GET /api/v1/media/object: one stored object of the
// object store sent to a staff client, whole or as one byte range, copied from the store as it
// arrives (never held in memory). The reply states the type of the key's extension within the
// allow-list of pkg/objectserve (else application/octet-stream as an attachment), never the type
// stored with the object, and "X-Content-Type-Options: nosniff".
#pragma once

#include <string_view>

#include "internal/features/media/objects/objects.h"
#include "platform/web/web.h"

namespace orvella::features::mediaarea::objects {

// The buckets served, whatever the configured bucket names say.
inline constexpr std::string_view kAllowedBuckets[] = {"videos", "uploads", "updates", "sync"};

// The key folders this server writes into the bucket "videos": terminal uploads
// ("sessions/<session>/…"), recordings ("recordings/sessions/<session>/…") and experiment media
// ("experiments/<experiment>/…"). The other buckets hold no object of a known folder.
inline constexpr std::string_view kVideoKeyPrefixes[] = {"sessions/", "recordings/",
                                                         "experiments/"};

// Whether `key` lies in a known folder of `bucket` (a bucket of kAllowedBuckets).
bool KnownObjectKey(std::string_view bucket, std::string_view key);

struct Handler : ObjectsDeps {
  // Answers the request: staff callers only.
  void StreamObject(web::Context& c) const;
};

}  // namespace orvella::features::mediaarea::objects
