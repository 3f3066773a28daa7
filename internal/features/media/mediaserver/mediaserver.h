// The media server for teachers (school mode): one still picture of a stream and the media
// server's status. (Its player under "/go2rtc/" is the proxy of
// internal/services/media/mediaserver, mounted by the server.)
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::media {
class Streams;
}
namespace orvella::config {
struct Config;
}

namespace orvella::features::mediaarea {

struct MediaServerDeps {
  const orvella::media::Streams& streams;  // the stream service over the media server
  const config::Config& cfg;               // the media server's configured API address
};

// GET /media/frame.jpeg, /media/status (teachers).
void RegisterMediaServerRows(middleware::RouteGroups& g, MediaServerDeps deps);

}  // namespace orvella::features::mediaarea
