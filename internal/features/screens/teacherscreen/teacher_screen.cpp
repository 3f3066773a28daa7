// The teacher's screen: where and how the teacher's desktop is published to the media server,
// and the recording of the teacher stream of a running session, which on stop can be kept as a
// teaching asset and shown on the display wall.
#include <optional>
#include <string>

#include "internal/features/screens/teacherscreen/handler.h"
#include "internal/repository/media/recording.h"
#include "internal/repository/media/recording_json.h"
#include "internal/repository/screens/session_teaching_assets.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::screens::teacherscreen {

namespace {

constexpr char kScriptPath[] = "deploy/scripts/teacher-desktop-stream.ps1";
constexpr char kPublishHint[] = "推荐在学生端「教师桌面」登录后一键推流，再点开始教师演示";

// Gate for starting and stopping a recording. Both callers use it after their session check, so a
// refused session is reported ahead of the 503. It hands back the same reference, so that the
// check and the binding fit in one expression.
recorder::Recordings& RequireRecording(recorder::Recordings& recorder) {
  if (!recorder.Enabled()) throw web::HttpError(503, "recording disabled");
  return recorder;
}

}  // namespace

screenshare::LiveShares Handler::Shares() const { return screenshare::LiveSharesOf(*this); }

// Gathers what a teacher's machine needs to publish its desktop and what a player needs to show
// it. The playback addresses are asked for with the same pub.stream_name that goes into the script
// hint, which keeps publisher and player on one stream.
void Handler::GetTeacherScreenPublish(web::Context& c) const {
  const repository::Session s = lessonkit::ReadSession(store, c);
  const media::PublishInfo pub = media.TeacherDesktopPublishInfo();
  const media::SeatPreview preview = media.TeacherPreviewURLs(pub.stream_name);
  const std::string mp4 = media.PublicStreamMP4URL(pub.stream_name);
  const int port = media.Go2RTCRtspPublishPort();
  // The ffmpeg command grabs the Windows desktop at 15 frames a second and scales it to 1920 wide;
  // -2 keeps the aspect ratio with an even height, which yuv420p needs. A 2560x1440 desktop is
  // sent as 1920x1080.
  c.JSON(200,
         web::ojson{
             {"session_id", s.id},
             {"stream_name", pub.stream_name},
             {"rtsp_publish_url", pub.publish_url},
             {"playback_url", preview.url},
             {"webrtc_url", preview.webrtc_url},
             {"stream_mp4_url", mp4},
             {"ffmpeg_hint",
              "ffmpeg -f gdigrab -framerate 15 -i desktop -vf scale=1920:-2 -pix_fmt yuv420p "
              "-vcodec libx264 -preset ultrafast -tune zerolatency -f rtsp -rtsp_transport tcp " +
                  pub.publish_url},
             {"script_hint", ".\\deploy\\scripts\\teacher-desktop-stream.ps1 -Go2rtcRtspPort " +
                                 std::to_string(port) + " -StreamName " + pub.stream_name},
             {"script_path", kScriptPath},
             {"hint", kPublishHint}});
}

void Handler::GetTeacherScreenRecording(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  const bool job = recorder.TeacherScreenRecordingActive(id);
  c.SetFailText("lookup failed");
  const std::optional<repository::SessionRecording> row =
      repository::ActiveTeacherScreenRecording(store, id);
  // Either source is enough for active. A recorder job without a stored row gives active true with
  // recording null, and a stored row without a job gives true as well.
  c.JSON(200, web::ojson{{"active", job || row.has_value()},
                         {"recording", row ? repository::ToJSON(*row) : web::ojson(nullptr)}});
}

// Records the stream without sharing it. StartTeacherDemo turns a recorder error into a warning,
// but here the recording is the whole request, so the error answers 409 and no event is written.
void Handler::StartTeacherScreenRecording(web::Context& c) const {
  const repository::Session s = lessonkit::RequireSession(store, c, {.running = true});
  recorder::Recordings& rec = RequireRecording(recorder);
  std::string raw_name;
  {
    web::Binder b(c);
    b.Text("stream_name", raw_name);
    if (!b.Ok()) raw_name.clear();  // an unreadable body keeps every default
  }
  // For session 42 the fallback name is teacher_42, as in StartTeacherDemo, so both record the
  // same stream when the body names none.
  const std::string name =
      screenshare::CheckedStreamName(raw_name, "teacher_" + std::to_string(s.id));
  repository::SessionRecording row;
  try {
    row = rec.StartTeacherScreenRecording(s.id, name);
  } catch (const recorder::Error& e) {
    throw web::HttpError(409, e.what());
  }
  lessonkit::AppendEventFromRequest(store, c, s.id,
                                    repository::session_event::kTeacherScreenRecordingStarted,
                                    web::ojson{{"recording_id", row.id}});
  c.JSON(200, repository::ToJSON(row));
}

// Stops the recording, then keeps it as an asset and shows it on the wall if asked. share_to_wall
// has no effect without save_as_asset, whereas StopTeacherDemo tries to save whenever it gets a
// row.
void Handler::StopTeacherScreenRecording(web::Context& c) const {
  const repository::Session s = lessonkit::RequireSession(store, c, {.running = true});
  recorder::Recordings& rec = RequireRecording(recorder);
  std::string title;
  bool save_as_asset = false;
  bool share_to_wall = false;
  {
    web::Binder b(c);
    b.Text("title", title);
    b.Bool("save_as_asset", save_as_asset);
    b.Bool("share_to_wall", share_to_wall);
    // Fields bound before the failure may already be set, so all three are reset; otherwise half a
    // body could still save an asset.
    if (!b.Ok()) {  // an unreadable body keeps every default
      title.clear();
      save_as_asset = share_to_wall = false;
    }
  }
  std::optional<repository::SessionRecording> row;
  try {
    row = rec.StopTeacherScreenRecording(s.id);
  } catch (const recorder::Error& e) {
    throw web::HttpError(500, e.what());
  }
  // An empty result means there was nothing to stop. The request ends here, before the stop event,
  // while StopTeacherDemo carries on in that case.
  if (!row) throw web::HttpError(404, "no active teacher screen recording");

  web::ojson reply{{"recording", repository::ToJSON(*row)}};
  if (save_as_asset) {
    // No asset is not an error: the reply is then still 200 and carries the recording alone.
    if (std::optional<repository::TeachingAsset> asset =
            lesson_media.SaveRecordingAsAsset(s.id, *row, title, kTeacherScreenAssetTitle)) {
      reply["asset"] = repository::ToJSON(*asset);
      if (share_to_wall) {
        lessonkit::FollowUp("share recording to wall", s.id, [&] {
          // Reads the session again because s was loaded before the recording was stopped and the
          // asset saved. The lambda captures by reference, so it must run before this scope ends.
          const repository::Session fresh = repository::GetSession(store, s.id);
          Shares().Wall().SyncDisplayVideoSlot(fresh, asset->play_url, asset->title);
        });
      }
    }
  }
  lessonkit::AppendEventFromRequest(store, c, s.id,
                                    repository::session_event::kTeacherScreenRecordingStopped,
                                    web::ojson{{"recording_id", row->id}, {"status", row->status}});
  c.JSON(200, reply);
}

}  // namespace orvella::features::screens::teacherscreen
