// The stream orchestrator: the one object through which the server creates, repairs and deletes
// streams on the media server (through the Gateway), and the read side that turns seat cameras
// into preview addresses, publish targets and camera views.
//
// Two modes, fixed at start by media.terminal_stream: always on (`enabled` and `always_on`):
// every configured seat camera has a permanent "lab_" stream that the ingest reconciler keeps;
// on demand (anything else): server-pulled cameras get "session_" streams for the life of a
// session.
//
// Errors are exceptions: the gateway's (media::Error, transport errors) and the store's
// (repository::NotFound, database errors) as they come, and StreamLimitError when the cap on
// pulled streams left cameras out.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "internal/runtime/config/config.h"
#include "internal/runtime/jobticker/ticker.h"
#include "internal/services/media/mediaserver/gateway.h"
#include "internal/services/media/mediaserver/seat_views.h"
#include "internal/services/media/mediaserver/streams.h"
#include "platform/fiber/fiber.h"

namespace orvella::repository {
struct Store;
struct SeatVideoSource;
}  // namespace orvella::repository

namespace orvella::media {

// The reconciler's interval: ingest_reconcile_sec seconds (120 when below 1), at least 30.
std::chrono::seconds IngestReconcileInterval(const config::TerminalStreamConfig& cfg);

// The port of an RTSP publish host setting ("host:port", trimmed): the port when it is a
// positive whole number, else 18585.
int Go2RTCRtspPublishPort(std::string_view host);

// The cap on pulled streams was reached: the named streams were not pulled. The session start
// reports it as its media warning.
class StreamLimitError : public Error {
 public:
  StreamLimitError(std::vector<std::string> names, int64_t cap);
  const std::vector<std::string>& Names() const { return names_; }

 private:
  std::vector<std::string> names_;
};

// Where the reconciler's warnings go: one plain-text line each (time, level, message, fields as
// key=value), written as it stands. Empty: standard error.
using LineSink = std::function<void(const std::string& line)>;

// The stream service (streams.h) as the server runs it.
class Orchestrator : public Streams {
 public:
  using PublishInfo = media::PublishInfo;
  using SeatCameras = media::SeatCameras;

  // `gateway` and `store` must outlive the orchestrator.
  Orchestrator(const Gateway& gateway, repository::Store& store, config::TerminalStreamConfig cfg);
  ~Orchestrator() override;  // stops the reconciler
  Orchestrator(const Orchestrator&) = delete;
  Orchestrator& operator=(const Orchestrator&) = delete;

  // ---- Mode and settings
  bool AlwaysOn() const override;
  bool TerminalStreamEnabled() const override { return cfg_.enabled; }
  const std::string& RTSPPublishHost() const override { return cfg_.rtsp_publish_host; }
  int64_t DefaultBitrateKbps() const override { return cfg_.default_bitrate_kbps; }
  // The cap on tracked pulls (64 when the setting is below 1).
  int64_t MaxConcurrentStreams() const;
  const Gateway& gateway() const { return gateway_; }

  // ---- Streams on the media server
  // Ensure the streams of one seat / of every seat of a room (terminal streaming enabled only);
  // the first error ends the seat or room and is thrown.
  void ReconcileSeat(int64_t lab_id, int64_t seat_id, const CancelCheck& cancelled = {}) override;
  void ReconcileLab(int64_t lab_id, const CancelCheck& cancelled = {});
  // Prepares the session's streams. Always on: reconciles the session's room. On demand: pulls
  // the session's server-owned cameras, stopping at the first failure. Cameras left out by the
  // cap are logged, the others still pulled, and then StreamLimitError is thrown.
  void OnSessionStart(int64_t session_id, const CancelCheck& cancelled = {}) override;
  // On demand only (terminal streaming enabled, session above 0, pending or running): pulls the
  // session's server cameras for previews; throws the first failure after trying all.
  void EnsurePracticalPreviewIngest(int64_t session_id, const CancelCheck& cancelled = {}) override;
  // Removes the session's streams: always on, its teacher streams; on demand, its seat streams.
  // Never throws.
  void OnSessionEnd(int64_t session_id, const CancelCheck& cancelled = {}) noexcept override;
  // A tracked pull under the lock. Returns false when the stream was left out because the cap
  // is reached (logged as a warning); a tracked name is ensured again whatever the cap. Blank
  // name or URL: true without a request.
  bool EnsureTerminalStream(std::string_view name, std::string_view pull_url,
                            const CancelCheck& cancelled = {}) override;
  // Push slots: without the lock and untracked.
  void EnsureSeatPushStream(std::string_view name, const CancelCheck& cancelled = {}) override;
  void EnsureTeacherPushStream(std::string_view name, const CancelCheck& cancelled = {}) override;
  // The media server answers (nothing when media is disabled or there is no gateway).
  void Ping(const CancelCheck& cancelled = {}) const override;
  // The stream names the media server lists; empty while it is off or when unreadable.
  std::set<std::string> ListRegisteredStreams(const CancelCheck& cancelled = {}) const override;
  // One snapshot frame; Error("media disabled") while the media server is off.
  Frame FetchFrameJPEG(std::string_view name, const CancelCheck& cancelled = {}) const override;
  // The tracked pulls: stream name to pull URL.
  std::map<std::string, std::string> ActiveStreams() const;

  // ---- The ingest reconciler (always-on mode)
  // Starts the reconciler task when AlwaysOn, on a thread of its own: a pass at once, then one per
  // interval on its grid; passes never overlap and ticks missed during a long pass are dropped
  // (one pass follows at once).
  // Returns at once; a second call while running does nothing. `interval` overrides
  // IngestReconcileInterval (tests).
  void StartIngestReconciler(std::optional<std::chrono::milliseconds> interval = std::nullopt);
  // Stops the task, finishing a pass under way. Safe to call when not running.
  void StopIngestReconciler();
  bool IngestReconcilerRunning() const;
  // One reconcile pass over every room with an enabled camera; failures are written to the sink.
  void ReconcilePass();
  void SetLineSink(LineSink sink) { sink_ = std::move(sink); }

  // ---- Names
  std::string ResolveStreamName(int64_t lab_id, int64_t seat_id, int64_t session_id,
                                std::string_view role) const;
  // The seat's stream within a session, the lab found from the session, else the seat.
  std::string StreamName(int64_t session_id, int64_t seat_id, std::string_view role) const override;
  std::string StreamNameForSeatRole(int64_t lab_id, int64_t seat_id, std::string_view role) const;
  std::string TeacherStreamName(int64_t session_id) const;
  int Go2RTCRtspPublishPort() const override {
    return media::Go2RTCRtspPublishPort(cfg_.rtsp_publish_host);
  }

  // ---- Previews and publish targets (never fail: empty on a failed read)
  std::vector<SeatPreview> SeatPreviewsForSeat(int64_t lab_id, int64_t seat_id) const override;
  std::vector<SeatPreview> SeatPreviewURLs(int64_t session_id, int64_t seat_id) const override;
  static std::optional<SeatPreview> PreviewForRole(const std::vector<SeatPreview>& previews,
                                                   std::string_view role);
  SeatPreview TeacherPreviewURLs(std::string_view stream_name) const override;
  std::string PublicStreamMP4URL(std::string_view stream_name) const override;

  PublishInfo TeacherPublishInfo(int64_t session_id) const;  // the session plays no part
  PublishInfo TeacherDesktopPublishInfo() const override;
  PublishInfo TeacherVoicePublishInfo(int64_t session_id) const override;

  std::vector<StreamPublishTarget> StreamPublishTargets(int64_t session_id,
                                                        int64_t seat_id) const override;
  std::vector<StreamPublishTarget> StreamPublishTargetsForSeat(int64_t lab_id,
                                                               int64_t seat_id) const override;
  // The "stream_publish" block: enabled, the two settings and the targets.
  StreamPublishConfig PublishConfig(std::vector<StreamPublishTarget> targets) const;

  // Throws when the experiment, the seat's readiness or its sources cannot be read.
  SeatCameras BuildSeatCameras(int64_t session_id, int64_t seat_id,
                               int64_t experiment_id) const override;

 private:
  // The session's lab, else the seat's, else 0; never throws.
  int64_t LabForSeat(int64_t session_id, int64_t seat_id) const;
  SeatPreview Preview(const std::string& name, const std::string& role,
                      const std::string& source_type) const;
  void ReconcileSource(int64_t lab_id, int64_t seat_id, const repository::SeatVideoSource& s,
                       const CancelCheck& cancelled);
  // One seat's sources, in turn; cap skips collected into one StreamLimitError at the end.
  void ReconcileSeatSources(int64_t lab_id, int64_t seat_id,
                            const std::vector<repository::SeatVideoSource>& sources,
                            const CancelCheck& cancelled);
  bool TrackedPullLocked(const std::string& name, const std::string& url,
                         const CancelCheck& cancelled);
  void Warn(const std::string& msg,
            const std::vector<std::pair<std::string, std::string>>& fields) const;

  const Gateway& gateway_;
  repository::Store& store_;
  const config::TerminalStreamConfig cfg_;

  // Guards active_; held across the media server's requests, which yield the fiber: a fiber-aware
  // mutex, so another request of the same thread waits without blocking the thread.
  mutable fiber::Mutex mu_;
  std::map<std::string, std::string> active_;

  LineSink sink_;
  // The reconciler task while it runs, and its stop, which a pass reads between rooms.
  mutable std::mutex task_mu_;
  bool task_stop_ = false;
  std::unique_ptr<jobticker::ThreadTicker> task_;
};

}  // namespace orvella::media
