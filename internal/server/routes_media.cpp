// Rows of the media server: its web interface under "/go2rtc/" when media is on.
#include "internal/media/go2rtc_proxy.h"
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterMediaRows(CommonGroups& g, const Routes& r) {
  if (r.cfg.media.enabled) media::RegisterGo2rtcProxy(&g.engine, r.cfg.media.go2rtc_api);
}

}  // namespace orvella::server
