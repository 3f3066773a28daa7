#include "internal/services/sync/downlink/downlink.h"

#include <chrono>
#include <exception>
#include <nlohmann/json.hpp>

#include "internal/services/sync/downlink/wire_read.h"
#include "pkg/objectserve/objectserve.h"
#include "pkg/syncproto/syncproto.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/s3/s3.h"
#include "platform/web/errors.h"

namespace orvella::synckit {
namespace {

constexpr char kMediaBucket[] = "videos";

}  // namespace

std::vector<int64_t> AckPublicationIDs(const web::Context& c) {
  using nlohmann::json;
  std::vector<int64_t> ids;
  const std::string& body = c.req().body;
  if (!text::TrimSpace(body).empty()) {
    const json doc = ParseWireJSON(body);
    if (doc.is_discarded()) throw web::HttpError(400, "invalid json");
    try {
      ids = syncproto::AckRequestFromJSON(doc).publication_ids;
    } catch (const syncproto::Invalid&) {
      throw web::HttpError(400, "invalid json");
    }
  }
  if (ids.empty()) throw web::HttpError(400, "publication_ids required");
  return ids;
}

void ServeMediaObject(web::Context& c, const s3::Client& minio, const std::string& key,
                      int64_t max_bytes) {
  s3::ObjectInfo info;
  try {
    info = minio.StatObject(kMediaBucket, key, s3::After(std::chrono::seconds(30)));
  } catch (const std::exception& e) {
    if (s3::IsNotFound(e)) throw web::HttpError(404, "file not found");
    if (s3::IsUnavailable(e)) throw s3::Unavailable();
    throw;  // any other refusal of the store is the route's failure
  }
  if (info.size > max_bytes) throw web::HttpError(400, "file too large");
  c.SetFailText("read file failed");
  const objectserve::ServedType served = objectserve::ServedTypeOfKey(key);
  c.SetHeader("X-Content-Type-Options", "nosniff");
  if (served.attachment) c.SetHeader("Content-Disposition", "attachment");
  c.SetHeader("Content-Length", std::to_string(info.size));
  const s3::Client* client = &minio;
  c.Stream(200, served.content_type, [client, key](web::StreamWriter& w) {
    try {
      client->GetObjectTo(
          kMediaBucket, key, [&w](std::string_view chunk) { return w.Write(chunk); }, {},
          s3::After(std::chrono::hours(1)));
    } catch (const std::exception& e) {
      log::Warn("downlink media stream cut short",
                {{"key", key}, {"error", std::string(e.what())}});
      // Too late for a reply of its own: the reply stays short of its length and its connection
      // is closed.
    }
  });
}

}  // namespace orvella::synckit
