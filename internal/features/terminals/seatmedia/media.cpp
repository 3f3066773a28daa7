// The terminal media proxy: the access rule and GET /api/v1/device/media/object, which streams an
// object from the object store to the terminal without holding it in memory.
#include <chrono>
#include <exception>
#include <stdexcept>
#include <string>

#include "internal/features/terminals/seatmedia/handler.h"
#include "internal/middleware/terminal.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/repository/sessions/session.h"
#include "internal/runtime/storage/serve.h"
#include "internal/services/terminals/sessionpayload/media_urls.h"
#include "pkg/text/text.h"
#include "platform/s3/s3.h"

namespace orvella::features::terminals::seatmedia {
namespace {

using terminalkit::kDeviceMediaBucket;

constexpr std::string_view kExperimentsPrefix = "experiments/";
constexpr std::string_view kLessonsPrefix = "lessons/";
// The longest a proxied copy from the store may take.
constexpr auto kMediaStreamDeadline = std::chrono::hours(1);

}  // namespace

std::optional<std::string> Handler::ValidateDeviceMediaAccess(std::string_view device_id,
                                                              std::string_view bucket,
                                                              std::string_view key) const {
  if (key.empty() || key.find("..") != std::string_view::npos) return "invalid object key";
  // Terminal objects lie in one bucket whatever their prefix; no other bucket is served.
  if (bucket != terminalkit::kDeviceMediaBucket) return "bucket not allowed";
  if (key.starts_with(kExperimentsPrefix)) {
    std::string_view rest = key.substr(kExperimentsPrefix.size());
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0) return "invalid experiment object key";
    std::optional<int64_t> id = text::ParseInt64(rest.substr(0, slash));
    if (!id || *id <= 0) return "invalid experiment id in object key";
    std::string status;
    try {
      status = repository::GetExperiment(store, *id).status;
    } catch (const repository::NotFound&) {
      return "experiment not found";
    }
    if (status != repository::kExperimentEnabled) return "experiment not enabled";
    // An enabled experiment's objects are open to every accepted terminal, whatever its session.
    return std::nullopt;
  }
  repository::SessionWithDevice active;
  try {
    active = repository::GetActiveSessionForDevice(store, device_id);
  } catch (const repository::NotFound&) {
    return "no active session";
  }
  const std::string folder = std::string(kLessonsPrefix) + std::to_string(active.session.id) + "/";
  if (key.starts_with(folder)) return std::nullopt;
  if (!active.session.experiment_id) return "session has no experiment";
  return "object not allowed for current session";
}

void Handler::StreamMediaObject(web::Context& c) const {
  const std::string& device_id = middleware::Terminal(c).device_id;
  std::string bucket = text::TrimSpace(c.Query("bucket"));
  const std::string key = text::TrimSpace(c.Query("key"));
  if (bucket.empty()) bucket = terminalkit::kDeviceMediaBucket;
  if (std::optional<std::string> refusal = ValidateDeviceMediaAccess(device_id, bucket, key)) {
    throw web::HttpError(403, *refusal);
  }

  // The object's facts; the lookup tells a missing object. A name the store client cannot
  // address at all is refused before any request, as an object that cannot be opened. A store
  // that cannot be reached answers 503; any other failure the route's 500.
  s3::ObjectInfo info;
  try {
    info = minio.StatObject(bucket, key, s3::After(std::chrono::seconds(30)));
  } catch (const std::invalid_argument&) {
    throw web::HttpError(404, "object not found");
  } catch (const std::exception& e) {
    if (s3::IsNotFound(e)) throw web::HttpError(404, "object stat failed");
    if (s3::IsUnavailable(e)) throw s3::Unavailable();
    throw;
  }
  // The object goes from the store to the terminal piece by piece; a terminal that stops
  // reading (players drop range reads all the time) leaves the reply short.
  storage::SendObject(
      c, minio,
      {.bucket = bucket, .key = key, .size = info.size, .deadline = kMediaStreamDeadline});
}

}  // namespace orvella::features::terminals::seatmedia
