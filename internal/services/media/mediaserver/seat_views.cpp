// The read side of the orchestrator: previews, publish targets and camera views of seats.
#include "internal/services/media/mediaserver/seat_views.h"

#include <exception>
#include <map>
#include <nlohmann/json.hpp>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/experiments/camera_setup.h"
#include "internal/repository/labs/media_source.h"
#include "internal/repository/labs/seat.h"
#include "internal/repository/labs/video_source.h"
#include "internal/repository/media/seat_camera.h"
#include "internal/repository/streams/stream_source.h"
#include "internal/services/media/mediaserver/orchestrator.h"
#include "pkg/seatcamera/seatcamera.h"
#include "pkg/text/text.h"
#include "platform/web/reply.h"

namespace orvella::media {
namespace {

std::string LowerTrim(std::string_view s) { return text::ToLower(text::TrimSpace(s)); }

}  // namespace

// ---- Reply forms

web::ojson ToJSON(const SeatPreview& v) {
  web::ojson j{{"role", v.role}, {"url", v.url}};
  web::PutNonEmpty(j, "webrtc_url", v.webrtc_url);
  web::PutNonEmpty(j, "sub_webrtc_url", v.sub_webrtc_url);
  web::PutNonEmpty(j, "stream_name", v.stream_name);
  web::PutNonEmpty(j, "source_type", v.source_type);
  return j;
}

web::ojson ToJSON(const StreamPublishTarget& v) {
  web::ojson j{{"role", v.role}, {"stream_name", v.stream_name}, {"publish_url", v.publish_url}};
  web::PutNonEmpty(j, "usb_device_key", v.usb_device_key);
  web::PutNonEmpty(j, "pull_url", v.pull_url);
  web::PutNonEmpty(j, "source_type", v.source_type);
  return j;
}

web::ojson ToJSON(const std::vector<StreamPublishTarget>& v) {
  web::ojson a = web::ojson::array();
  for (const auto& t : v) a.push_back(ToJSON(t));
  return a;
}

web::ojson ToJSON(const StreamPublishConfig& v) {
  web::ojson j{{"enabled", v.enabled}};
  web::PutNonEmpty(j, "rtsp_publish_host", v.rtsp_publish_host);
  if (v.bitrate_kbps != 0) j["bitrate_kbps"] = v.bitrate_kbps;
  if (!v.streams.empty()) j["streams"] = ToJSON(v.streams);
  return j;
}

web::ojson ToJSON(const SeatCameraView& v) {
  web::ojson j{{"role", v.role}, {"label", v.label}};
  web::PutNonEmpty(j, "preview_url", v.preview_url);
  web::PutNonEmpty(j, "webrtc_url", v.webrtc_url);
  j["status"] = v.status;
  j["submit_mode"] = v.submit_mode;
  j["upload_required"] = v.upload_required;
  web::PutNonEmpty(j, "source_type", v.source_type);
  return j;
}

web::ojson ToJSON(const std::vector<SeatCameraView>& v) {
  web::ojson a = web::ojson::array();
  for (const auto& c : v) a.push_back(ToJSON(c));
  return a;
}

// ---- Names

std::string Orchestrator::ResolveStreamName(int64_t lab_id, int64_t seat_id, int64_t session_id,
                                            std::string_view role) const {
  return repository::ResolveSeatStreamName(lab_id, seat_id, session_id, role, AlwaysOn());
}

std::string Orchestrator::StreamName(int64_t session_id, int64_t seat_id,
                                     std::string_view role) const {
  return ResolveStreamName(LabForSeat(session_id, seat_id), seat_id, session_id, role);
}

std::string Orchestrator::StreamNameForSeatRole(int64_t lab_id, int64_t seat_id,
                                                std::string_view role) const {
  return repository::StreamNameForSeat(lab_id, seat_id, role);
}

std::string Orchestrator::TeacherStreamName(int64_t session_id) const {
  return repository::TeacherStreamNameForSession(session_id);
}

int64_t Orchestrator::LabForSeat(int64_t session_id, int64_t seat_id) const {
  try {
    const int64_t lab = repository::GetSessionLabID(store_, session_id);
    if (lab > 0) return lab;
  } catch (const std::exception& e) {
    repository::SkipStep("read session lab", e, {{"session_id", session_id}});
    // no session room: the seat's own room below (whose read failing gives none)
  }
  try {
    return repository::GetSeat(store_, seat_id).lab_id;
  } catch (const std::exception& e) {
    repository::SkipStep("read seat lab", e, {{"seat_id", seat_id}});
    return 0;
  }
}

// ---- Previews

SeatPreview Orchestrator::Preview(const std::string& name, const std::string& role,
                                  const std::string& source_type) const {
  SeatPreview p;
  p.role = role;
  p.stream_name = name;
  p.source_type = source_type;
  p.url = gateway_.PublicPlaybackURL(name);
  p.webrtc_url = gateway_.PublicWebRTCPageURL(name);
  if (cfg_.sub_stream_enabled && !name.empty() &&
      gateway_.StreamExists(repository::SubStreamName(name))) {
    p.sub_webrtc_url = gateway_.PublicSubWebRTCPageURL(name);
  }
  return p;
}

std::vector<SeatPreview> Orchestrator::SeatPreviewsForSeat(int64_t lab_id, int64_t seat_id) const {
  std::vector<SeatPreview> out;
  try {
    for (const auto& s : repository::ListSeatVideoSourcesBySeat(store_, seat_id)) {
      if (!repository::IsConfiguredVideoSource(s)) continue;
      out.push_back(Preview(ResolveStreamName(lab_id, seat_id, 0, s.role), s.role, s.source_type));
    }
  } catch (const std::exception& e) {
    repository::SkipStep("read seat video sources", e, {{"seat_id", seat_id}});
    out.clear();
  }
  return out;
}

std::vector<SeatPreview> Orchestrator::SeatPreviewURLs(int64_t session_id, int64_t seat_id) const {
  std::vector<SeatPreview> out;
  const int64_t lab = LabForSeat(session_id, seat_id);
  try {
    for (const auto& s : repository::ListSeatVideoSourcesBySeat(store_, seat_id)) {
      if (!repository::IsPlayableVideoSource(s)) continue;
      out.push_back(
          Preview(ResolveStreamName(lab, seat_id, session_id, s.role), s.role, s.source_type));
    }
  } catch (const std::exception& e) {
    repository::SkipStep("read seat video sources", e, {{"seat_id", seat_id}});
    out.clear();
  }
  return out;
}

std::optional<SeatPreview> Orchestrator::PreviewForRole(const std::vector<SeatPreview>& previews,
                                                        std::string_view role) {
  for (const SeatPreview& p : previews) {
    if (p.role == role) return p;
  }
  return std::nullopt;
}

SeatPreview Orchestrator::TeacherPreviewURLs(std::string_view stream_name) const {
  SeatPreview p;
  p.role = "teacher";
  p.stream_name = std::string(stream_name);
  p.url = gateway_.PublicPlaybackURL(stream_name);
  p.webrtc_url = gateway_.PublicWebRTCPageURL(stream_name);
  return p;
}

std::string Orchestrator::PublicStreamMP4URL(std::string_view stream_name) const {
  return gateway_.PublicStreamMP4URL(stream_name);
}

// ---- Teacher streams

Orchestrator::PublishInfo Orchestrator::TeacherPublishInfo(int64_t) const {
  return TeacherDesktopPublishInfo();
}

Orchestrator::PublishInfo Orchestrator::TeacherDesktopPublishInfo() const {
  PublishInfo info;
  info.stream_name = repository::kTeacherDesktopStream;
  info.publish_url = Gateway::RTSPPublishURL(cfg_.rtsp_publish_host, info.stream_name);
  return info;
}

Orchestrator::PublishInfo Orchestrator::TeacherVoicePublishInfo(int64_t session_id) const {
  PublishInfo info;
  info.stream_name = repository::TeacherVoiceStreamNameForSession(session_id);
  info.publish_url = Gateway::RTSPPublishURL(cfg_.rtsp_publish_host, info.stream_name);
  info.webrtc_url = gateway_.PublicWebRTCPageURL(info.stream_name);
  return info;
}

// ---- Publish targets

std::vector<StreamPublishTarget> Orchestrator::StreamPublishTargets(int64_t session_id,
                                                                    int64_t seat_id) const {
  return StreamPublishTargetsForSeat(LabForSeat(session_id, seat_id), seat_id);
}

std::vector<StreamPublishTarget> Orchestrator::StreamPublishTargetsForSeat(int64_t lab_id,
                                                                           int64_t seat_id) const {
  std::vector<StreamPublishTarget> out;
  std::vector<repository::SeatVideoSource> sources;
  try {
    sources = repository::ListSeatVideoSourcesBySeat(store_, seat_id);
  } catch (const std::exception& e) {
    repository::SkipStep("read seat video sources", e, {{"seat_id", seat_id}});
    return out;
  }
  for (const auto& s : sources) {
    const std::string type = LowerTrim(s.source_type);
    if (!s.enabled || LowerTrim(s.record_owner) != seatcamera::kOwnerTerminal) continue;
    if (type != seatcamera::kSourceUSB && type != seatcamera::kSourceRTSP &&
        type != seatcamera::kSourceNVRChannel && type != seatcamera::kSourceDesktop) {
      continue;
    }
    if (!repository::IsConfiguredVideoSource(s)) continue;
    StreamPublishTarget t;
    t.role = s.role;
    t.stream_name = ResolveStreamName(lab_id, seat_id, 0, s.role);
    t.publish_url = Gateway::RTSPPublishURL(cfg_.rtsp_publish_host, t.stream_name);
    t.usb_device_key = s.usb_device_key;
    if (type == seatcamera::kSourceRTSP || type == seatcamera::kSourceNVRChannel) {
      t.pull_url = s.rtsp_url;
    }
    t.source_type = s.source_type;
    out.push_back(std::move(t));
  }
  return out;
}

StreamPublishConfig Orchestrator::PublishConfig(std::vector<StreamPublishTarget> targets) const {
  StreamPublishConfig c;
  c.enabled = true;
  c.rtsp_publish_host = RTSPPublishHost();
  c.bitrate_kbps = DefaultBitrateKbps();
  c.streams = std::move(targets);
  return c;
}

// ---- Camera views

Orchestrator::SeatCameras Orchestrator::BuildSeatCameras(int64_t session_id, int64_t seat_id,
                                                         int64_t experiment_id) const {
  const repository::ExperimentCameraSetup setup =
      repository::GetExperimentCameraSetup(store_, experiment_id);
  const seatcamera::Requirements req =
      seatcamera::ParseRequirements(setup.camera_requirements_json, setup.eyepiece_enabled);
  const repository::SeatCameraReadiness readiness =
      repository::GetSeatCameraReadiness(store_, seat_id, experiment_id);
  const std::vector<repository::SeatVideoSource> sources =
      repository::ListSeatVideoSourcesBySeat(store_, seat_id);

  std::map<std::string, const repository::SeatVideoSource*> by_role;
  for (const auto& s : sources) {
    if (s.enabled) by_role[s.role] = &s;
  }
  const std::set<std::string> required = seatcamera::RequiredSet(req);

  SeatCameras out;
  out.complete = readiness.complete;
  for (const std::string& role : seatcamera::SubmitRoles(req)) {
    SeatCameraView v;
    v.role = role;
    v.label = seatcamera::Label(role);
    v.status = kCameraNotRequired;
    v.upload_required = required.contains(role);
    auto it = by_role.find(role);
    if (it != by_role.end()) {
      const repository::SeatVideoSource& s = *it->second;
      v.source_type = s.source_type;
      if (repository::IsConfiguredVideoSource(s)) {
        v.status = kCameraReady;
        const std::string name =
            ResolveStreamName(LabForSeat(session_id, seat_id), seat_id, session_id, role);
        v.preview_url = gateway_.PublicPlaybackURL(name);
        v.webrtc_url = gateway_.PublicWebRTCPageURL(name);
      } else {
        v.status = kCameraMissing;
      }
    } else if (v.upload_required) {
      v.status = kCameraMissing;
    }
    out.views.push_back(std::move(v));
  }
  return out;
}

}  // namespace orvella::media
