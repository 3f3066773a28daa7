// GET /api/v1/media/object: one stored object of the object store sent to a staff client,
// whole or as one byte range, copied from the store as it arrives (never held in memory).
#pragma once

#include <cstdint>
#include <optional>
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

struct ByteRange {
  int64_t first = 0;
  int64_t last = 0;
};

// The first range of a "bytes=" Range header against an object of `size` bytes; nullopt when it
// is not valid or cannot be satisfied.
std::optional<ByteRange> ParseBytesRange(std::string_view header, int64_t size);

// Whether `key` lies in a known folder of `bucket` (a bucket of kAllowedBuckets).
bool KnownObjectKey(std::string_view bucket, std::string_view key);

// Answers the request: staff callers only; `minio` null answers 503 "storage not configured".
void Stream(web::Context& c, const s3::Client* minio);

}  // namespace orvella::mediaobject
