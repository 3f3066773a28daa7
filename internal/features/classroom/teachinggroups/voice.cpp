// Group voice: turned on by the teacher for one teaching group of a running lesson, as a clip
// played at the group's seats ("broadcast") or as talk to one speaker seat ("intercom", with a
// clip or the live stream of the teacher's voice), and turned off again; read back by the
// terminals whose seat it applies to, with the clip's link through the terminal media proxy.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/features/classroom/teachinggroups/handler.h"
#include "internal/middleware/terminal.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/labs/device.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/teachinggroups/session_group_voice.h"
#include "internal/repository/teachinggroups/session_teaching_groups.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "internal/services/terminals/sessionpayload/media_urls.h"
#include "pkg/groupvoice/groupvoice.h"
#include "pkg/rtspsrc/rtspsrc.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::classroom::teachinggroups {

namespace {

// The one bucket of lesson files; clips are taken from it only.
constexpr char kVoiceBucket[] = "videos";

struct PutGroupVoiceRequest {
  bool active = false;
  std::string mode;
  int64_t teaching_group_id = 0;
  std::vector<std::string> target_seat_nos;
  std::string speaker_seat_no;
  std::string rtsp_src;
  std::string audio_bucket;
  std::string audio_object_key;
  std::string audio_mime;
};

// A clip key lies in the session's folder "lessons/<id>/" and never climbs out of it.
bool ClipKeyOfSession(std::string_view key, int64_t session_id) {
  const std::string prefix = "lessons/" + std::to_string(session_id) + "/";
  return key.substr(0, prefix.size()) == prefix && key.find("..") == std::string_view::npos;
}

}  // namespace

void Handler::GetVoice(web::Context& c) const {
  c.SetFailText("get failed");
  std::optional<groupvoice::State> state =
      repository::GetSessionGroupVoice(deps.store, web::PathInt(c));
  if (!state) {
    c.JSON(200, web::ojson{{"active", false}});
    return;
  }
  if (!state->audio_object_key.empty()) {
    // A fresh link for the reply only; the stored one stays when signing fails.
    lessonkit::FollowUp("group voice: presign clip", state->session_id, [&] {
      state->audio_url = deps.lesson_media.PresignGet(state->audio_bucket, state->audio_object_key);
    });
  }
  c.JSON(200, groupvoice::ToJSON(*state));
}

void Handler::PutVoice(web::Context& c) const {
  PutGroupVoiceRequest req;
  web::Binder b(c);
  b.Bool("active", req.active);
  b.Text("mode", req.mode);
  b.Int("teaching_group_id", req.teaching_group_id);
  b.Texts("target_seat_nos", req.target_seat_nos);
  b.Text("speaker_seat_no", req.speaker_seat_no);
  b.Text("rtsp_src", req.rtsp_src);
  b.Text("audio_bucket", req.audio_bucket);
  b.Text("audio_object_key", req.audio_object_key);
  b.Text("audio_mime", req.audio_mime);
  if (!b.Ok()) return b.Fail();
  const repository::Session s =
      lessonkit::RequireSession(deps.store, c,
                                {.running = true,
                                 .type = repository::kSessionLesson,
                                 .refusal = "session is not a running lesson"});

  if (!req.active) {
    // The state before is read only to tell the terminals which group it was.
    std::optional<groupvoice::State> before;
    lessonkit::FollowUp("group voice: read before turning off", s.id,
                        [&] { before = repository::GetSessionGroupVoice(deps.store, s.id); });
    c.SetFailText("save failed");
    repository::SaveSessionGroupVoice(deps.store, s.id, std::nullopt);
    if (before) {
      groupvoice::State off = *before;
      off.active = false;
      off.audio_url.clear();
      lessonkit::FollowUp("group voice push", s.id,
                          [&] { deps.push.LessonGroupVoice(s.lab_id, groupvoice::ToJSON(off)); });
    }
    lessonkit::AppendEventFromRequest(deps.store, c, s.id,
                                      repository::session_event::kGroupVoiceOff, web::ojson());
    c.JSON(200, web::ojson{{"active", false}});
    return;
  }

  const std::string mode = text::TrimSpace(req.mode);
  if (mode != groupvoice::kModeBroadcast && mode != groupvoice::kModeIntercom) {
    throw web::HttpError(400, "mode must be broadcast or intercom");
  }
  if (req.teaching_group_id <= 0) throw web::HttpError(400, "teaching_group_id required");
  repository::TeachingGroup group;
  c.SetFailText("load teaching group failed");
  try {
    group = repository::GetTeachingGroup(deps.store, s.id, req.teaching_group_id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(400, "teaching group not found");
  }
  std::vector<std::string> targets = text::NormalizeSeatNos(req.target_seat_nos);
  if (targets.empty()) targets = group.seat_nos;
  if (targets.empty()) throw web::HttpError(400, "group has no seats");
  const std::string speaker = text::TrimSpace(req.speaker_seat_no);
  if (mode == groupvoice::kModeIntercom) {
    if (speaker.empty()) throw web::HttpError(400, "speaker_seat_no required for intercom");
    bool found = false;
    for (const auto& t : targets) found = found || t == speaker;
    if (!found) throw web::HttpError(400, "speaker not in teaching group");
  }

  groupvoice::State state;
  state.session_id = s.id;
  state.active = true;
  state.mode = mode;
  state.teaching_group_id = group.id;
  state.teaching_group_name = group.name;
  state.target_seat_nos = targets;
  state.speaker_seat_no = speaker;
  state.updated_at = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();

  const std::string key = text::TrimSpace(req.audio_object_key);
  std::string bucket = text::TrimSpace(req.audio_bucket);
  if (!bucket.empty() && bucket != kVoiceBucket) throw web::HttpError(400, "invalid audio_bucket");
  if (!key.empty()) {
    if (!ClipKeyOfSession(key, s.id)) throw web::HttpError(400, "invalid audio_object_key");
    bucket = kVoiceBucket;
    c.SetFailText("save failed");
    try {
      deps.lesson_media.ObjectExists(bucket, key);
    } catch (const lessonmedia::Error&) {
      throw web::HttpError(400, "audio object not found");
    }
    c.SetFailText("presign audio failed");
    state.audio_url = deps.lesson_media.PresignGet(bucket, key);
    state.clip_id = crypto::Uuid4();
    state.audio_bucket = bucket;
    state.audio_object_key = key;
    state.audio_mime = text::TrimSpace(req.audio_mime);
  } else if (mode == groupvoice::kModeBroadcast) {
    throw web::HttpError(400, "audio_object_key required for broadcast");
  } else {
    const std::string src = text::TrimSpace(req.rtsp_src);
    const rtspsrc::Kind kind = rtspsrc::Classify(src);
    if (kind == rtspsrc::Kind::kInvalid) throw web::HttpError(400, rtspsrc::kInvalidRTSPSrc);
    const media::PublishInfo voice = deps.media.TeacherVoicePublishInfo(s.id);
    state.stream_name = voice.stream_name;
    state.rtsp_publish_url = voice.publish_url;
    state.webrtc_url = voice.webrtc_url;
    if (kind == rtspsrc::Kind::kValid) {
      lessonkit::FollowUp("group voice stream", s.id, [&] {
        deps.media.EnsureTerminalStream(state.stream_name, src, media::TeacherRequestBudget());
      });
    }
  }

  c.SetFailText("save failed");
  repository::SaveSessionGroupVoice(deps.store, s.id, state);
  const web::ojson body = groupvoice::ToJSON(state);
  lessonkit::FollowUp("group voice push", s.id,
                      [&] { deps.push.LessonGroupVoice(s.lab_id, body); });
  lessonkit::AppendEventFromRequest(deps.store, c, s.id, repository::session_event::kGroupVoiceOn,
                                    web::ojson{{"mode", state.mode},
                                               {"teaching_group_id", state.teaching_group_id},
                                               {"speaker_seat_no", state.speaker_seat_no},
                                               {"clip_id", state.clip_id},
                                               {"has_audio", !state.audio_object_key.empty()}});
  c.JSON(200, body);
}

void Handler::TerminalVoice(web::Context& c) const {
  const repository::ClientDevice& dev = middleware::Terminal(c);
  const std::optional<repository::SessionWithDevice> active =
      lessonkit::FindActiveSession(deps.store, c, dev.device_id);
  if (!active) {
    c.JSON(200, web::ojson{{"item", nullptr}});
    return;
  }
  c.SetFailText("load failed");
  std::optional<groupvoice::State> state;
  try {
    state = repository::GetSessionGroupVoiceForSeat(deps.store, active->session.id,
                                                    active->device.seat_no);
  } catch (const repository::NotFound&) {
    // The session's row went away between the two reads: a failed load as well.
    throw web::HttpError(500, "load failed");
  }
  if (!state) {
    c.JSON(200, web::ojson{{"item", nullptr}});
    return;
  }
  if (!state->audio_object_key.empty()) {
    // Terminals fetch the clip through this server, never from the object store.
    state->audio_url = terminalkit::DeviceMediaProxyURL(
        terminalkit::RequestPublicBase(c.req()), state->audio_bucket, state->audio_object_key);
  }
  c.JSON(200, web::ojson{{"item", groupvoice::ToJSON(*state)}});
}

}  // namespace orvella::features::classroom::teachinggroups
