/*
 * Merges the storage clients' ping results with the media server's into one map, and reduces such
 * a map to one word.
 */
#include "internal/services/ops/health/checks.h"

#include <chrono>
#include <exception>

#include "internal/runtime/storage/clients.h"
#include "internal/services/media/mediaserver/streams.h"

namespace orvella::healthkit {

CheckMap NodeChecks(storage::Clients& clients, const media::Streams& media) {
  CheckMap checks = clients.Ping();
  try {
    media.Ping(media::Within(std::chrono::seconds(3)));
    checks["go2rtc"] = "ok";
  } catch (const std::exception& e) {
    // The exception becomes this entry's text, so the storage results still reach the caller.
    checks["go2rtc"] = e.what();
  }
  return checks;
}

std::string Status(const CheckMap& checks) {
  for (const auto& [name, value] : checks) {
    if (value != "ok") return "degraded";
  }
  return "ok";
}

}  // namespace orvella::healthkit
