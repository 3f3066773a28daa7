// The live share as a terminal sees it: the session's share when it applies to the terminal's
// seat, with fresh MP4 links.
#include <optional>
#include <string>

#include "internal/devicehandler/devicehandler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/screens/session_live_share.h"
#include "internal/repository/sessions/session.h"
#include "platform/web/errors.h"

namespace orvella::devicehandler {

void Handler::LatestLiveShare(web::Context& c) const {
  const std::string& device_id = middleware::Terminal(c).device_id;
  const std::optional<repository::SessionWithDevice> active = FindActiveSession(c, device_id);
  if (!active) return c.JSON(200, web::ojson{{"item", nullptr}});
  c.SetFailText("load failed");
  std::optional<repository::LiveShareState> share;
  try {
    share = repository::GetSessionLiveShare(store, active->session.id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(500, "load failed");  // the session went away meanwhile
  }
  // The terminal's seat in the session is the row the session lookup found.
  if (!repository::LiveShareMatchesSeat(share, active->device.seat_no)) {
    return c.JSON(200, web::ojson{{"item", nullptr}});
  }
  repository::RefreshLiveShareMP4Links(
      *share, [this](std::string_view name) { return media.PublicStreamMP4URL(name); });
  c.JSON(200, web::ojson{{"item", repository::ToJSON(*share)}});
}

}  // namespace orvella::devicehandler
