// GET /api/v1/media/object: one stored object of the object store sent to a staff client,
// whole or as one byte range, copied from the store as it arrives (never held in memory). The
// reply states the type of the key's extension within the allow-list of pkg/objectserve (else
// application/octet-stream as an attachment), never the type stored with the object, and
// "X-Content-Type-Options: nosniff".
#pragma once

#include <string_view>

#include "platform/web/web.h"

namespace orvella::s3 {
class Client;
}

namespace orvella::mediaobject {

// The buckets served, whatever the configured bucket names say.
inline constexpr std::string_view kAllowedBuckets[] = {"videos", "uploads", "updates", "sync"};

// The key folders this server writes into the bucket "videos": terminal uploads
// ("sessions/<session>/…"), recordings ("recordings/sessions/<session>/…") and experiment media
// ("experiments/<experiment>/…"). The other buckets hold no object of a known folder.
inline constexpr std::string_view kVideoKeyPrefixes[] = {"sessions/", "recordings/",
                                                         "experiments/"};

// Whether `key` lies in a known folder of `bucket` (a bucket of kAllowedBuckets).
bool KnownObjectKey(std::string_view bucket, std::string_view key);

// Answers the request: staff callers only.
void Stream(web::Context& c, const s3::Client& minio);

}  // namespace orvella::mediaobject
