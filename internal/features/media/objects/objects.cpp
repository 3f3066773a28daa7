#include "internal/features/media/objects/handler.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

#include "internal/middleware/caller.h"
#include "pkg/objectserve/objectserve.h"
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
  const int64_t size = info.size;
  // The type comes from the key, within the allow-list: whatever an uploader declared, nothing
  // stored under this origin is ever answered as a page.
  const objectserve::ServedType served = objectserve::ServedTypeOfKey(key);
  c.SetHeader("X-Content-Type-Options", "nosniff");
  if (served.attachment) c.SetHeader("Content-Disposition", "attachment");
  c.SetHeader("Accept-Ranges", "bytes");
  c.SetHeader("Cache-Control", "private, max-age=60");

  objectserve::ByteRange range =
      objectserve::ParseByteRange(c.req().headers.Get("Range"), size);
  switch (range.kind) {
    case objectserve::ByteRange::kInvalid:
      throw web::HttpError(416, "invalid range");
    case objectserve::ByteRange::kUnsatisfiable:
      // No body: the size in Content-Range is all a player needs to ask again.
      c.SetHeader("Content-Range", "bytes */" + std::to_string(size));
      c.SetHeader("Content-Type", served.content_type);
      c.Status(416);
      return;
    case objectserve::ByteRange::kWhole:
      range.start = 0;
      range.length = size;
      break;
    case objectserve::ByteRange::kPart:
      break;
  }
  int status = 200;
  s3::GetOptions options;
  const int64_t length = range.length;
  if (range.kind == objectserve::ByteRange::kPart) {
    status = 206;
    options.offset = range.start;
    options.length = range.length;
    c.SetHeader("Content-Range", "bytes " + std::to_string(range.start) + "-" +
                                     std::to_string(range.start + range.length - 1) + "/" +
                                     std::to_string(size));
  }
  c.SetHeader("Content-Length", std::to_string(length));
  c.SetFailText("object open failed");
  // The body goes from the store to the client piece by piece. Once the headers are out, a copy
  // that breaks off (the client went away, the store failed midway) ends the reply short and the
  // engine closes its connection.
  const s3::Client* store = &minio;
  c.Stream(status, served.content_type, [store, bucket, key, options, length](web::StreamWriter& w) {
    if (length <= 0) return;
    try {
      store->GetObjectTo(bucket, key, [&w](std::string_view chunk) { return w.Write(chunk); },
                         options, s3::After(kObjectStreamDeadline));
    } catch (const std::exception&) {
      // Too late for a reply of its own: the short reply and its closed connection say it.
    }
  });
}

}  // namespace orvella::features::mediaarea::objects
