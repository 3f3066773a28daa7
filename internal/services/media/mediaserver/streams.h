// The stream service: everything the server asks of the media server's streams, as the handlers,
// the push notifier and the health check call it. media::Orchestrator implements it; callers
// hold a `media::Streams&` (tests give a stand-in, testing_streams.h).
//
// Errors are exceptions, as the orchestrator documents them: the gateway's (media::Error,
// transport errors), the store's, and StreamLimitError when the cap on pulled streams left
// cameras out.
#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/services/media/mediaserver/gateway.h"
#include "internal/services/media/mediaserver/seat_views.h"

namespace orvella::media {

// A cancel check that reports the caller gone once `deadline` has passed.
inline CancelCheck Until(std::chrono::steady_clock::time_point deadline) {
  return [deadline] { return std::chrono::steady_clock::now() >= deadline; };
}
// Until now + `budget`.
inline CancelCheck Within(std::chrono::steady_clock::duration budget) {
  return Until(std::chrono::steady_clock::now() + budget);
}
// The time a media-server request made for a teacher's request may take: 15 seconds.
inline CancelCheck TeacherRequestBudget() { return Within(std::chrono::seconds(15)); }

// A stream a teacher publishes: its name, its RTSP publish address ("" without a publish host)
// and, for the voice stream, its WebRTC page ("" while media is disabled).
struct PublishInfo {
  std::string stream_name;
  std::string publish_url;
  std::string webrtc_url;
};

// A seat's camera views for an experiment's camera roles.
struct SeatCameras {
  std::vector<SeatCameraView> views;
  bool complete = false;  // the seat's camera readiness for the experiment
};

class Streams {
 public:
  virtual ~Streams() = default;

  // ---- Mode and settings
  // Terminal streams are enabled and always on (streams live outside sessions).
  virtual bool AlwaysOn() const = 0;
  // media.terminal_stream.enabled, rtsp_publish_host, default_bitrate_kbps.
  virtual bool TerminalStreamEnabled() const = 0;
  virtual const std::string& RTSPPublishHost() const = 0;
  virtual int64_t DefaultBitrateKbps() const = 0;
  // The media server's RTSP port: the publish host's port, else 18585.
  virtual int Go2RTCRtspPublishPort() const = 0;

  // ---- Streams on the media server
  // Brings the media server's streams of the seat in line with its sources; throws on failure.
  virtual void ReconcileSeat(int64_t lab_id, int64_t seat_id,
                             const CancelCheck& cancelled = {}) = 0;
  // Brings up the session's streams; throws on failure (StreamLimitError when the cap left
  // cameras out), what() being the warning's text.
  virtual void OnSessionStart(int64_t session_id, const CancelCheck& cancelled = {}) = 0;
  // Pulls a practical exam session's server cameras for the proctor's previews (on demand only);
  // throws the first failure after trying all.
  virtual void EnsurePracticalPreviewIngest(int64_t session_id,
                                            const CancelCheck& cancelled = {}) = 0;
  // Tears the session's streams down; never throws.
  virtual void OnSessionEnd(int64_t session_id, const CancelCheck& cancelled = {}) noexcept = 0;
  // Has the media server pull `pull_url` under `name`, tracked among the running streams; false
  // when the cap left it out. Blank name or URL: true without a request.
  virtual bool EnsureTerminalStream(std::string_view name, std::string_view pull_url,
                                    const CancelCheck& cancelled = {}) = 0;
  // A push slot of that name for a seat's or a teacher's stream, created (or recreated) when
  // missing; throws the media server's failure.
  virtual void EnsureSeatPushStream(std::string_view name, const CancelCheck& cancelled = {}) = 0;
  virtual void EnsureTeacherPushStream(std::string_view name,
                                       const CancelCheck& cancelled = {}) = 0;
  // Throws when the media server does not answer (nothing when it is switched off).
  virtual void Ping(const CancelCheck& cancelled = {}) const = 0;
  // The stream names the media server lists; empty when they cannot be read.
  virtual std::set<std::string> ListRegisteredStreams(const CancelCheck& cancelled = {}) const = 0;
  // One snapshot frame; throws Error("media disabled") while the media server is switched off.
  virtual Frame FetchFrameJPEG(std::string_view name, const CancelCheck& cancelled = {}) const = 0;

  // ---- Names, previews, publish targets and camera views (reads never fail: empty instead)
  // The stream of a seat's camera role in a session ("session_…" or, always on, "lab_…").
  virtual std::string StreamName(int64_t session_id, int64_t seat_id,
                                 std::string_view role) const = 0;
  // One preview per enabled, valid source of the seat in its room, in role order.
  virtual std::vector<SeatPreview> SeatPreviewsForSeat(int64_t lab_id, int64_t seat_id) const = 0;
  // The seat's playable cameras in a session.
  virtual std::vector<SeatPreview> SeatPreviewURLs(int64_t session_id, int64_t seat_id) const = 0;
  // The public playback ("url") and WebRTC pages of a stream ("" while media is switched off).
  virtual SeatPreview TeacherPreviewURLs(std::string_view stream_name) const = 0;
  // The public MP4 address of a stream ("" while media is switched off or for an empty name).
  virtual std::string PublicStreamMP4URL(std::string_view stream_name) const = 0;
  // The teacher's desktop stream ("teacher_desktop") and a session's voice stream
  // ("teacher_voice_<id>"). Touch no media server.
  virtual PublishInfo TeacherDesktopPublishInfo() const = 0;
  virtual PublishInfo TeacherVoicePublishInfo(int64_t session_id) const = 0;
  // Where the seat's terminal-owned sources publish: in a session, and in the room.
  virtual std::vector<StreamPublishTarget> StreamPublishTargets(int64_t session_id,
                                                                int64_t seat_id) const = 0;
  virtual std::vector<StreamPublishTarget> StreamPublishTargetsForSeat(int64_t lab_id,
                                                                       int64_t seat_id) const = 0;
  // The seat's camera views for the experiment's camera roles. Throws when the experiment, the
  // seat's readiness or its sources cannot be read.
  virtual SeatCameras BuildSeatCameras(int64_t session_id, int64_t seat_id,
                                       int64_t experiment_id) const = 0;
};

}  // namespace orvella::media
