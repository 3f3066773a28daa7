#include "internal/features/media/objects/handler.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

#include "internal/middleware/caller.h"
#include "internal/runtime/storage/serve.h"
#include "pkg/text/text.h"
#include "platform/s3/s3.h"

namespace orvella::features::mediaarea::objects {
namespace {

constexpr auto kStatDeadline = std::chrono::seconds(30);
// The longest a proxied copy from the store may take.
constexpr auto kObjectStreamDeadline = std::chrono::hours(1);

bool AllowedBucket(std::string_view bucket) {
  return std::find(std::begin(kAllowedBuckets), std::end(kAllowedBuckets), bucket) !=
         std::end(kAllowedBuckets);
}

}  // namespace

bool KnownObjectKey(std::string_view bucket, std::string_view key) {
  if (bucket != "videos") return false;
  for (std::string_view prefix : kVideoKeyPrefixes) {
    if (key.starts_with(prefix) && key.size() > prefix.size()) return true;
  }
  return false;
}

void Handler::StreamObject(web::Context& c) const {
  // A student token passes the token check; stored recordings and uploads are for staff only.
  middleware::StaffCaller(c);
  const std::string bucket = text::TrimSpace(c.Query("bucket"));
  const std::string key = text::TrimSpace(c.Query("key"));
  if (bucket.empty() || key.empty()) throw web::HttpError(400, "bucket and key required");
  if (!AllowedBucket(bucket)) throw web::HttpError(403, "bucket not allowed");
  if (key.find("..") != std::string::npos || key.starts_with('/')) {
    throw web::HttpError(400, "invalid object key");
  }
  if (!KnownObjectKey(bucket, key)) throw web::HttpError(403, "object not allowed");

  s3::ObjectInfo info;
  try {
    info = minio.StatObject(bucket, key, s3::After(kStatDeadline));
  } catch (const std::exception& e) {
    if (s3::IsNotFound(e)) throw web::HttpError(404, "object not found");
    if (s3::IsUnavailable(e)) throw s3::Unavailable();
    throw;  // any other refusal of the store is the route's failure
  }
  // The type comes from the key, within the allow-list: whatever an uploader declared, nothing
  // stored under this origin is ever answered as a page.
  c.SetFailText("object open failed");
  storage::SendObject(c, minio,
                      {.bucket = bucket,
                       .key = key,
                       .size = info.size,
                       .deadline = kObjectStreamDeadline,
                       .cache_control = "private, max-age=60"});
}

}  // namespace orvella::features::mediaarea::objects
