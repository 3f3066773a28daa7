#include "internal/runtime/storage/serve.h"

#include <string_view>

#include "pkg/objectserve/objectserve.h"
#include "platform/log/log.h"

namespace orvella::storage {

void SendObject(web::Context& c, const s3::Client& store, const ObjectReply& o) {
  const objectserve::ServedType served = objectserve::ServedTypeOfKey(o.key);
  c.SetHeader("X-Content-Type-Options", "nosniff");
  if (served.attachment) c.SetHeader("Content-Disposition", "attachment");
  c.SetHeader("Accept-Ranges", "bytes");
  if (!o.cache_control.empty()) c.SetHeader("Cache-Control", o.cache_control);

  objectserve::ByteRange range = objectserve::ParseByteRange(c.req().headers.Get("Range"), o.size);
  switch (range.kind) {
    case objectserve::ByteRange::kInvalid:
      throw web::HttpError(416, "invalid range");
    case objectserve::ByteRange::kUnsatisfiable:
      // No body: the size in Content-Range is all a player needs to ask again.
      c.SetHeader("Content-Range", "bytes */" + std::to_string(o.size));
      c.SetHeader("Content-Type", served.content_type);
      c.Status(416);
      return;
    case objectserve::ByteRange::kWhole:
      range.start = 0;
      range.length = o.size;
      break;
    case objectserve::ByteRange::kPart:
      break;
  }
  int status = 200;
  s3::GetOptions options;
  if (range.kind == objectserve::ByteRange::kPart) {
    status = 206;
    options.offset = range.start;
    options.length = range.length;
    c.SetHeader("Content-Range", "bytes " + std::to_string(range.start) + "-" +
                                     std::to_string(range.start + range.length - 1) + "/" +
                                     std::to_string(o.size));
  }
  c.SetHeader("Content-Length", std::to_string(range.length));
  const s3::Client* client = &store;
  const int64_t length = range.length;
  c.Stream(
      status, served.content_type,
      [client, bucket = o.bucket, key = o.key, options, length,
       deadline = o.deadline](web::StreamWriter& w) {
        if (length <= 0) return;
        try {
          client->GetObjectTo(
              bucket, key, [&w](std::string_view chunk) { return w.Write(chunk); }, options,
              s3::After(deadline));
        } catch (const std::exception& e) {
          log::Warn("object stream cut short", {{"key", key}, {"error", std::string(e.what())}});
          // Too late for a reply of its own: the short reply and its closed connection say it.
        }
      });
}

}  // namespace orvella::storage
