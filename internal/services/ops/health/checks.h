// The node's health checks, shared by the health endpoint and the console metrics: the storage
// clients' checks and the media server's, each "ok" or the failure's text.
#pragma once

#include <map>
#include <string>

namespace orvella::storage {
class Clients;
}
namespace orvella::media {
class Streams;
}

namespace orvella::healthkit {

using CheckMap = std::map<std::string, std::string>;

// "postgres", "redis", "minio" (one 3-second deadline) and "go2rtc" (3 seconds).
CheckMap NodeChecks(storage::Clients& clients, const media::Streams& media);

// "ok" when every check is exactly "ok", else "degraded".
std::string Status(const CheckMap& checks);

}  // namespace orvella::healthkit
