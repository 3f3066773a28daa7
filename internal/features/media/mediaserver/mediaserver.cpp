// The teachers' snapshot frame and the media server's status.
#include <chrono>
#include <exception>
#include <string>

#include "internal/features/media/mediaserver/handler.h"
#include "internal/runtime/config/config.h"
#include "internal/services/media/mediaserver/streams.h"
#include "pkg/text/text.h"
#include "platform/web/errors.h"

namespace orvella::features::mediaarea::mediaserver {
namespace {

// Time limit that Frame hands to the picture fetch; Status passes none to its ping.
constexpr std::chrono::seconds kFrameDeadline{30};

}  // namespace

void Handler::Frame(web::Context& c) const {
  // A src made of blanks alone trims to empty and gets the 400 before the media server is asked.
  const std::string src = text::TrimSpace(c.Query("src"));
  if (src.empty()) throw web::HttpError(400, "缺少流名称 src");
  orvella::media::Frame frame;
  try {
    // Only the stream service's own Error becomes a 502 with its text; an exception of another
    // type leaves the handler.
    frame = streams.FetchFrameJPEG(src, orvella::media::Within(kFrameDeadline));
  } catch (const orvella::media::Error& e) {
    throw web::HttpError(502, std::string("截帧失败: ") + e.what());
  }
  c.SetHeader("Cache-Control", "no-store");
  // Always a picture, whatever the media server called it.
  c.SetHeader("X-Content-Type-Options", "nosniff");
  c.Data(200, "image/jpeg", std::move(frame.bytes));
}

void Handler::Status(web::Context& c) const {
  // A failed ping is an answer here, not a failure: the reply stays 200 and "go2rtc" carries the
  // exception's text instead of "ok".
  std::string status = "ok";
  try {
    streams.Ping();
  } catch (const std::exception& e) {
    status = e.what();
  }
  c.JSON(200, web::ojson{{"go2rtc", status}, {"api", cfg.media.go2rtc_api}});
}

}  // namespace orvella::features::mediaarea::mediaserver
