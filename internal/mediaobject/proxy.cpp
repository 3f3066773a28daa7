/*
 * Streams a stored object to staff, whole or as one byte range. Stream checks the caller, the
 * store, the bucket and the key in that order, then asks the store for size and type, because the
 * range, the status and the length all depend on the size. ParseBytesRange turns the Range header
 * into inclusive offsets, and the body is copied only after the headers are settled.
 */
#include "internal/mediaobject/proxy.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <string>

#include "internal/middleware/caller.h"
#include "pkg/text/text.h"
#include "platform/s3/s3.h"

namespace orvella::mediaobject {
namespace {

constexpr auto kStatDeadline = std::chrono::seconds(30);

// A signed 64-bit decimal: an optional sign, then digits and nothing else.
std::optional<int64_t> ReadInt64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Accumulated as a negative number so that the smallest value fits too.
  int64_t v = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const int d = ch - '0';
    // Tests beforehand whether v * 10 - d still fits, as signed overflow is undefined. The
    // division rounds towards zero: at v = -922337203685477580 the digit 8 is taken and reaches
    // the smallest value, while 9 is refused.
    if (v < (kMin + d) / 10) return std::nullopt;
    v = v * 10 - d;
  }
  if (!negative) {
    // The smallest value has no positive counterpart, so "9223372036854775808" without a minus is
    // refused.
    if (v == kMin) return std::nullopt;
    return -v;
  }
  return v;
}

bool AllowedBucket(std::string_view bucket) {
  return std::find(std::begin(kAllowedBuckets), std::end(kAllowedBuckets), bucket) !=
         std::end(kAllowedBuckets);
}

}  // namespace

// Both ends of the result are inclusive. size must be above zero, which Stream ensures: with 0 a
// suffix range would end at -1.
std::optional<ByteRange> ParseBytesRange(std::string_view header, int64_t size) {
  constexpr std::string_view kUnit = "bytes=";
  if (!header.starts_with(kUnit)) return std::nullopt;
  std::string_view spec = header.substr(kUnit.size());
  // Of several ranges the first alone is used: "bytes=0-9,20-29" gives 0 to 9.
  if (size_t comma = spec.find(','); comma != std::string_view::npos) spec = spec.substr(0, comma);
  const size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view before = spec.substr(0, dash), after = spec.substr(dash + 1);
  if (!before.empty()) {
    std::optional<int64_t> first = ReadInt64(before);
    if (!first || *first < 0 || *first >= size) return std::nullopt;
    // With size 1000, "bytes=500-" gives 500 to 999, and "bytes=900-5000" is cut to 900 to 999
    // below.
    if (after.empty()) return ByteRange{*first, size - 1};
    std::optional<int64_t> last = ReadInt64(after);
    if (!last || *last < *first) return std::nullopt;
    return ByteRange{*first, std::min(*last, size - 1)};
  }
  if (after.empty()) return std::nullopt;
  std::optional<int64_t> n = ReadInt64(after);
  if (!n || *n <= 0) return std::nullopt;
  // The suffix form counts from the end: with size 1000, "bytes=-200" gives 800 to 999, and
  // "bytes=-5000" gives the whole object, 0 to 999.
  return ByteRange{size - std::min(*n, size), size - 1};
}

bool KnownObjectKey(std::string_view bucket, std::string_view key) {
  if (bucket != "videos") return false;
  for (std::string_view prefix : kVideoKeyPrefixes) {
    // The key must go on after the prefix; the bare prefix names no object.
    if (key.starts_with(prefix) && key.size() > prefix.size()) return true;
  }
  return false;
}

void Stream(web::Context& c, const s3::Client* minio) {
  // A student token passes the token check; stored recordings and uploads are for staff only.
  middleware::StaffCaller(c);
  if (minio == nullptr) throw web::HttpError(503, "storage not configured");
  const std::string bucket = text::TrimSpace(c.Query("bucket"));
  const std::string key = text::TrimSpace(c.Query("key"));
  if (bucket.empty() || key.empty()) throw web::HttpError(400, "bucket and key required");
  if (!AllowedBucket(bucket)) throw web::HttpError(403, "bucket not allowed");
  // Refuses ".." anywhere in the key, even inside a name such as "a..b".
  if (key.find("..") != std::string::npos || key.starts_with('/')) {
    throw web::HttpError(400, "invalid object key");
  }
  if (!KnownObjectKey(bucket, key)) throw web::HttpError(403, "object not allowed");

  s3::ObjectInfo info;
  try {
    info = minio->StatObject(bucket, key, s3::After(kStatDeadline));
  } catch (const std::exception&) {
    // Whatever makes the stat fail, a passed deadline included, is answered as 404.
    throw web::HttpError(404, "object not found");
  }
  const int64_t size = info.size;
  const std::string content_type =
      info.content_type.empty() ? "application/octet-stream" : info.content_type;

  const std::string range_header = text::TrimSpace(c.req().headers.Get("Range"));
  s3::GetOptions options;
  int status = 200;
  int64_t length = size;
  // An empty object has no byte to select, so its Range header is ignored and the reply is a 200
  // of length 0.
  if (!range_header.empty() && size > 0) {
    std::optional<ByteRange> range = ParseBytesRange(range_header, size);
    // Set before the range is judged, so that the 416 carries these headers too.
    c.SetHeader("Accept-Ranges", "bytes");
    c.SetHeader("Cache-Control", "private, max-age=60");
    if (!range) {
      c.SetHeader("Content-Range", "bytes */" + std::to_string(size));
      c.Data(416, content_type, std::string());
      return;
    }
    status = 206;
    options.offset = range->first;
    // Both ends count, hence the 1: 500 to 999 is 500 bytes.
    options.length = length = range->last - range->first + 1;
    c.SetHeader("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                     std::to_string(range->last) + "/" + std::to_string(size));
  }
  c.SetHeader("Accept-Ranges", "bytes");
  c.SetHeader("Cache-Control", "private, max-age=60");
  c.SetHeader("Content-Length", std::to_string(length));
  c.SetFailText("object open failed");
  // The body goes from the store to the client piece by piece. Once the headers are out, a copy
  // that breaks off (the client went away, the store failed midway) ends the reply short and the
  // engine closes its connection.
  c.Stream(status, content_type, [minio, bucket, key, options, length](web::StreamWriter& w) {
    if (length <= 0) return;
    try {
      minio->GetObjectTo(bucket, key, [&w](std::string_view chunk) { return w.Write(chunk); },
                         options);
    } catch (const std::exception&) {
    }
  });
}

}  // namespace orvella::mediaobject
