// Rows of the media server: its player under "/go2rtc/" for staff when media is on, and in school
// mode the teachers' snapshot frame and media status.
#include <chrono>
#include <exception>

#include "internal/media/gateway.h"
#include "internal/media/go2rtc_proxy.h"
#include "internal/mediaobject/proxy.h"
#include "internal/middleware/caller.h"
#include "internal/media/streams.h"
#include "internal/server/routes.h"
#include "internal/storage/clients.h"
#include "pkg/text/text.h"
#include "platform/s3/s3.h"

namespace orvella::server {
namespace {

constexpr std::chrono::seconds kFrameDeadline{30};

// GET /api/v1/media/frame.jpeg?src=: one still picture of a media-server stream.
web::Handler mediaFrameHandler(const media::Streams& streams) {
  return [&streams](web::Context& c) {
    const std::string src = text::TrimSpace(c.Query("src"));
    if (src.empty()) throw web::HttpError(400, "缺少流名称 src");
    media::Frame frame;
    try {
      frame = streams.FetchFrameJPEG(src, media::Within(kFrameDeadline));
    } catch (const media::Error& e) {
      throw web::HttpError(502, std::string("截帧失败: ") + e.what());
    }
    c.SetHeader("Cache-Control", "no-store");
    // Always a picture, whatever the media server called it.
    c.SetHeader("X-Content-Type-Options", "nosniff");
    c.Data(200, "image/jpeg", std::move(frame.bytes));
  };
}

// GET /api/v1/media/status: the media server's ping and the configured API address.
web::Handler mediaStatusHandler(const media::Streams& streams, const config::Config& cfg) {
  return [&streams, &cfg](web::Context& c) {
    std::string status = "ok";
    try {
      streams.Ping();
    } catch (const std::exception& e) {
      status = e.what();
    }
    c.JSON(200, web::ojson{{"go2rtc", status}, {"api", cfg.media.go2rtc_api}});
  };
}

}  // namespace

void RegisterMediaRows(middleware::RouteGroups& g, const Root& r) {
  // Stored objects (recordings, uploads, experiment media) for the staff console, with seeking.
  const s3::Client* minio = &r.clients.minio();
  g.authed.GET(
      "/media/object", [minio](web::Context& c) { mediaobject::Stream(c, *minio); },
      "stream object failed");
  if (!r.cfg.media.enabled) return;
  std::vector<web::Handler> staff = TokenChain(r);
  // A student token passes the chain; the media server's player is for staff only.
  staff.emplace_back([](web::Context& c) { middleware::StaffCaller(c); });
  media::RegisterGo2rtcProxy(
      &g.engine, r.cfg.media.go2rtc_api, std::move(staff),
      {.first_byte = std::chrono::milliseconds(r.cfg.media.proxy_first_byte_timeout_ms),
       .idle = std::chrono::milliseconds(r.cfg.media.proxy_idle_timeout_ms)});
}

void RegisterSchoolMediaRows(middleware::RouteGroups& g, const Root& r) {
  const media::Streams& streams = r.services.streams;
  g.teachers.GET("/media/frame.jpeg", mediaFrameHandler(streams), "frame failed");
  g.teachers.GET("/media/status", mediaStatusHandler(streams, r.cfg), "media status failed");
}

}  // namespace orvella::server
