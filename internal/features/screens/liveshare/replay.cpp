// Replay to terminals: a recording of the session (the teacher's screen, a seat's camera) or any
// video link played on the students' terminals as a live share of a video link.
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "internal/features/screens/liveshare/handler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/media/recording.h"
#include "internal/repository/screens/session_live_share.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::features::screens::liveshare {

void Handler::ReplayToTerminals(web::Context& c) const {
  std::string video_url;
  std::optional<int64_t> recording_id;
  std::string title;
  std::vector<std::string> targets;
  std::string demo_mode;
  web::Binder b(c);
  b.Text("video_url", video_url);
  b.Int("recording_id", recording_id);
  b.Text("title", title);
  b.Texts("target_seat_nos", targets);
  b.Text("demo_mode", demo_mode);
  if (!b.Ok()) return b.Fail();

  const repository::Session s =
      lessonkit::RequireSession(store, c,
                                {.running = true,
                                 .type = repository::kSessionLesson,
                                 .refusal = "session is not a running lesson"});
  std::string link = text::TrimSpace(video_url);
  title = text::TrimSpace(title);

  if (recording_id && *recording_id > 0) {
    c.SetFailText("load recording failed");
    repository::SessionRecording rec;
    try {
      rec = repository::GetSessionRecording(store, *recording_id);
    } catch (const repository::NotFound&) {
      throw web::HttpError(400, "recording not found");
    }
    if (rec.session_id != s.id) throw web::HttpError(400, "recording does not belong to session");
    if (rec.status != "completed" || rec.object_key.empty()) {
      throw web::HttpError(400, "recording is not ready");
    }
    try {
      link = upload.PresignedGetURL(rec.bucket, rec.object_key);
    } catch (const std::exception& e) {
      // The body's link, if any, is shared instead.
      log::Warn("replay: presign recording failed",
                {{"session_id", s.id}, {"recording_id", rec.id}, {"error", pg::ErrorMessage(e)}});
    }
    if (title.empty()) {
      if (rec.role == "teacher" || rec.role == "teacher_screen") {
        title = "教师演示回放";
      } else if (!rec.seat_no.empty()) {
        title = "座位 " + rec.seat_no + " 操作回放";
      } else {
        title = "课堂录像回放";
      }
    }
  }
  if (link.empty()) throw web::HttpError(400, "video_url or recording_id required");

  screenshare::LiveShareRequest req;
  req.enabled = true;
  req.source_type = repository::kLiveShareVideoURL;
  req.title = title.empty() ? "课堂录像回放" : title;
  req.video_url = link;
  req.target_seat_nos = text::NormalizeSeatNos(targets);
  req.demo_mode = demo_mode;
  c.SetFailText("replay failed");
  repository::LiveShareState share;
  try {
    share = Shares().Enable(s, req);
  } catch (const screenshare::Refused& e) {
    throw web::HttpError(400, e.what());
  }
  lessonkit::AppendEventFromRequest(store, c, s.id, repository::session_event::kReplayToTerminals,
                                    web::ojson{{"title", req.title}});
  c.JSON(200, repository::ToJSON(share));
}

}  // namespace orvella::features::screens::liveshare
