// Live share, the teacher's side and the terminal's: the session's share read and changed by the
// teacher (built by internal/services/screens/screenshare), and the share as a terminal sees it
// when it applies to the terminal's seat, with fresh MP4 links.
#include <optional>
#include <string>

#include "internal/features/screens/liveshare/handler.h"
#include "internal/middleware/terminal.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/screens/session_live_share.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::screens::liveshare {

namespace {

using repository::LiveShareState;
using screenshare::LiveShareRequest;
using screenshare::LiveShareStreamInput;

// Reads the body of PUT live-share; only JSON that does not bind is refused.
LiveShareRequest BindLiveShareRequest(web::Context& c) {
  LiveShareRequest req;
  web::Binder b(c);
  b.Bool("enabled", req.enabled);
  b.Text("source_type", req.source_type);
  b.Text("share_kind", req.share_kind);
  b.Text("demo_mode", req.demo_mode);
  b.Text("title", req.title);
  b.Int("seat_id", req.seat_id);
  b.Text("role", req.role);
  b.Text("video_url", req.video_url);
  b.Text("stream_name", req.stream_name);
  b.Text("rtsp_src", req.rtsp_src);
  b.Texts("target_seat_nos", req.target_seat_nos);
  b.Bool("sync_display", req.sync_display);
  b.Text("layout", req.layout);
  web::json streams;
  b.Raw("streams", streams);
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  if (streams.is_null()) return req;
  if (!streams.is_array()) {
    throw web::HttpError(400, "json: cannot unmarshal " + std::string(streams.type_name()) +
                                  " into field streams of type []liveShareStreamInput");
  }
  for (const auto& entry : streams) {
    LiveShareStreamInput in;
    if (!entry.is_null()) {
      web::Binder sb(entry.dump());
      sb.Int("seat_id", in.seat_id);
      sb.Text("role", in.role);
      sb.Text("label", in.label);
      if (!sb.Ok()) throw web::HttpError(400, sb.Message());
    }
    req.streams.push_back(std::move(in));
  }
  return req;
}

}  // namespace

screenshare::LiveShares Handler::Shares() const { return screenshare::LiveSharesOf(*this); }

void Handler::GetLiveShare(web::Context& c) const {
  // NotFound answers 404; a share that does not read the route's "get failed".
  std::optional<LiveShareState> share = repository::GetSessionLiveShare(store, web::PathInt(c));
  if (!share) return c.JSON(200, web::ojson{{"enabled", false}});
  repository::RefreshLiveShareMP4Links(
      *share, [this](std::string_view name) { return media.PublicStreamMP4URL(name); });
  c.JSON(200, repository::ToJSON(*share));
}

void Handler::PutLiveShare(web::Context& c) const {
  const LiveShareRequest req = BindLiveShareRequest(c);
  const repository::Session s = lessonkit::RequireSession(store, c, {.running = true});
  if (!req.enabled) {
    Shares().Disable(s);
    return c.JSON(200, web::ojson{{"enabled", false}});
  }
  c.SetFailText("update failed");
  LiveShareState share;
  try {
    share = Shares().Enable(s, req);
  } catch (const screenshare::Refused& e) {
    throw web::HttpError(400, e.what());
  }
  lessonkit::AppendEventFromRequest(store, c, s.id, repository::session_event::kLiveShareUpdated,
                                    web::ojson{{"enabled", true},
                                               {"source_type", share.source_type},
                                               {"share_kind", share.share_kind}});
  c.JSON(200, repository::ToJSON(share));
}

void Handler::LatestLiveShare(web::Context& c) const {
  const std::string& device_id = middleware::Terminal(c).device_id;
  const std::optional<repository::SessionWithDevice> active =
      lessonkit::FindActiveSession(store, c, device_id);
  if (!active) return c.JSON(200, web::ojson{{"item", nullptr}});
  c.SetFailText("load failed");
  std::optional<LiveShareState> share;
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

}  // namespace orvella::features::screens::liveshare
