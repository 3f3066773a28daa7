// The teacher demo: the teacher's screen stream shown on the room's terminals as the session's
// live share and recorded at the same time; stopping it ends the share and keeps the finished
// recording as a teaching asset, optionally on the display wall.
#include <optional>
#include <string>
#include <vector>

#include "internal/features/screens/teacherscreen/handler.h"
#include "internal/repository/media/recording.h"
#include "internal/repository/media/recording_json.h"
#include "internal/repository/screens/session_live_share.h"
#include "internal/repository/screens/session_teaching_assets.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::features::screens::teacherscreen {

namespace {

constexpr char kTeacherDemoTitle[] = "教师屏幕演示";

struct DemoStartBody {
  std::vector<std::string> target_seat_nos;
  bool sync_display = false;
  std::string rtsp_src;
  std::string stream_name;
  // Optional so that an absent field differs from an explicit false: StartTeacherDemo takes
  // absence as true, so a demo is recorded unless the body says otherwise.
  std::optional<bool> record;
};

// The optional start body: a missing or unreadable body keeps every default.
DemoStartBody ReadDemoStartBody(web::Context& c) {
  DemoStartBody body;
  web::Binder b(c);
  b.Texts("target_seat_nos", body.target_seat_nos);
  b.Bool("sync_display", body.sync_display);
  b.Text("rtsp_src", body.rtsp_src);
  b.Text("stream_name", body.stream_name);
  b.Bool("record", body.record);
  // Returns a fresh struct because fields bound before the failure may already be filled. If
  // record was read as false and a later step failed, the demo is still recorded, as with no body
  // at all.
  return b.Ok() ? body : DemoStartBody{};
}

}  // namespace

// Shares the teacher stream first, then tries to record it. A refused share ends the request with
// 400 before any recording starts, while a recorder error only adds a warning to a 200 reply.
void Handler::StartTeacherDemo(web::Context& c) const {
  const DemoStartBody body = ReadDemoStartBody(c);
  const repository::Session s =
      lessonkit::RequireSession(store, c,
                                {.running = true,
                                 .type = repository::kSessionLesson,
                                 .refusal = "session is not a running lesson"});
  const bool record = body.record.value_or(true);

  screenshare::LiveShareRequest req;
  req.enabled = true;
  req.source_type = repository::kLiveShareTeacherRTSP;
  req.title = kTeacherDemoTitle;
  req.stream_name = body.stream_name;
  req.rtsp_src = body.rtsp_src;
  req.target_seat_nos = text::NormalizeSeatNos(body.target_seat_nos);
  req.sync_display = body.sync_display;
  c.SetFailText("start demo failed");
  repository::LiveShareState share;
  // Only Refused becomes a 400 with its own message; other exceptions leave the handler with the
  // fail text set above.
  try {
    share = Shares().Enable(s, req);
  } catch (const screenshare::Refused& e) {
    throw web::HttpError(400, e.what());
  }
  web::ojson reply{{"live_share", repository::ToJSON(share)}};

  // A disabled recorder is passed over silently: the reply then has neither recording nor
  // recording_warning, even if the body asked for a recording.
  if (record && recorder.Enabled()) {
    // The recorded stream defaults to the session's own teacher stream, not the shared one.
    const std::string name =
        screenshare::CheckedStreamName(body.stream_name, "teacher_" + std::to_string(s.id));
    // The share is already live at this point, so a recorder error must not fail the request. Its
    // message goes into the reply beside live_share instead.
    try {
      reply["recording"] = repository::ToJSON(recorder.StartTeacherScreenRecording(s.id, name));
    } catch (const recorder::Error& e) {
      reply["recording_warning"] = e.what();
    }
  }
  // The event keeps what was asked for, not the outcome: record can be true although the recorder
  // was disabled or gave a warning.
  lessonkit::AppendEventFromRequest(store, c, s.id, repository::session_event::kTeacherDemoStarted,
                                    web::ojson{{"record", record}});
  c.JSON(200, reply);
}

// Ends the share before it touches the recorder, so a recorder error answers 500 with the share
// already ended and no stop event written. Unlike the start, it does not ask for a running
// session.
void Handler::StopTeacherDemo(web::Context& c) const {
  std::string title;
  bool share_to_wall = false;
  {
    web::Binder b(c);
    b.Text("title", title);
    b.Bool("share_to_wall", share_to_wall);
    if (!b.Ok()) {  // an unreadable body keeps every default
      title.clear();
      share_to_wall = false;
    }
  }
  const repository::Session s = lessonkit::ReadSession(store, c);
  const screenshare::LiveShares shares = Shares();
  shares.Disable(s);
  web::ojson reply{{"enabled", false}};

  if (recorder.Enabled() && recorder.TeacherScreenRecordingActive(s.id)) {
    c.SetFailText("stop demo failed");
    std::optional<repository::SessionRecording> row;
    try {
      row = recorder.StopTeacherScreenRecording(s.id);
    } catch (const recorder::Error& e) {
      throw web::HttpError(500, e.what());
    }
    // Each step depends on the one before: without a row there is nothing to save, and without an
    // asset there is no play_url for the wall's video slot.
    if (row) {
      reply["recording"] = repository::ToJSON(*row);
      if (std::optional<repository::TeachingAsset> asset =
              lesson_media.SaveRecordingAsAsset(s.id, *row, title, kTeacherDemoAssetTitle)) {
        reply["asset"] = repository::ToJSON(*asset);
        if (share_to_wall) shares.Wall().SyncDisplayVideoSlot(s, asset->play_url, asset->title);
      }
    }
  }
  lessonkit::AppendEventFromRequest(store, c, s.id, repository::session_event::kTeacherDemoStopped,
                                    web::ojson());
  c.JSON(200, reply);
}

}  // namespace orvella::features::screens::teacherscreen
