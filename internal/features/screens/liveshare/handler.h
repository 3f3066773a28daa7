// The endpoints of live share, the display wall, replay and wall courseware, on one record made
// once by RegisterLiveShareRows.
#pragma once

#include <string>
#include <string_view>

#include "internal/features/screens/liveshare/liveshare.h"
#include "internal/services/screens/displaywall/displaywall.h"
#include "internal/services/screens/screenshare/screenshare.h"
#include "platform/web/web.h"

namespace orvella::features::screens::liveshare {

struct Handler : LiveShareDeps {
  // ---- Live share (live_share.cpp)
  // GET /api/v1/lessons/:id/live-share
  void GetLiveShare(web::Context& c) const;
  // PUT /api/v1/lessons/:id/live-share
  void PutLiveShare(web::Context& c) const;
  // GET /api/v1/device/live-share: {"item": the share that applies to the terminal's seat, or
  // null}
  void LatestLiveShare(web::Context& c) const;

  // ---- Replay to terminals (replay.cpp)
  // POST /api/v1/lessons/:id/replay-to-terminals
  void ReplayToTerminals(web::Context& c) const;

  // ---- Display wall (display.cpp)
  // GET /api/v1/lessons/:id/display-state
  void GetDisplayState(web::Context& c) const;
  // PUT /api/v1/lessons/:id/display-state {"layout", "slots"}
  void PutDisplayState(web::Context& c) const;
  // POST /api/v1/lessons/:id/display-sync-video {"url", "label"}
  void SyncDisplayVideo(web::Context& c) const;

  // ---- Wall courseware (wall_courseware.cpp)
  // GET|PUT /api/v1/lessons/:id/wall-courseware {"active", "asset_id", "asset_type", "title",
  // "url", "page", "page_count", "playing", "current_time"}
  void GetWallCourseware(web::Context& c) const;
  void PutWallCourseware(web::Context& c) const;

  // The room's display wall and the session's live share over this record's store and services.
  displaywall::Wall Wall() const;
  screenshare::LiveShares Shares() const;
};

// The asset type of wall courseware: the given type trimmed and lower-cased when it is "html",
// "image", "video" or "pdf"; else from the address in lower case: "html" for a courseware share
// or science-game page or an .html page, "pdf" when it contains ".pdf", "video" for .mp4, .webm or
// .mov (at the end or before a query), and "image" for anything else, an empty address included.
std::string NormalizeWallAssetType(std::string_view type, std::string_view url);

}  // namespace orvella::features::screens::liveshare
