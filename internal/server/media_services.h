// The stream orchestrator as the handlers see it: the terminal and lab handlers' media interface,
// the health endpoint's media pinger and the notifier's publishing instructions.
#pragma once

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "internal/devicehandler/services.h"
#include "internal/health/health.h"
#include "internal/media/orchestrator.h"
#include "internal/push/notifier.h"

namespace orvella::server {

class MediaServices : public devicehandler::MediaOrchestrator,
                      public health::Pinger,
                      public push::PublishTargets {
 public:
  MediaServices(media::Orchestrator& orchestrator, config::TerminalStreamConfig terminal_stream)
      : o_(orchestrator), terminal_stream_(std::move(terminal_stream)) {}

  // ---- health::Pinger: the media server answers ("ok" while media is disabled).
  void Ping(std::chrono::steady_clock::time_point deadline) override;

  // ---- labhandler::MediaOrchestrator
  void ReconcileSeat(int64_t lab_id, int64_t seat_id) override;
  std::vector<labhandler::SeatPreview> SeatPreviewsForSeat(int64_t lab_id, int64_t seat_id) override;
  std::set<std::string> ListRegisteredStreams() override;
  void PingGateway() override;

  // ---- devicehandler::MediaOrchestrator
  std::string StreamName(int64_t session_id, int64_t seat_id, std::string_view role) override;
  TeacherPublish TeacherPublishInfo() override;
  PreviewURLs TeacherPreviewURLs(std::string_view stream_name) override;
  void EnsurePushStream(std::string_view stream_name) override;
  std::string PublicStreamMP4URL(std::string_view stream_name) override;
  std::vector<labhandler::SeatPreview> SeatPreviewURLs(int64_t session_id, int64_t seat_id) override;
  web::ojson StreamPublishTargetsForSeat(int64_t lab_id, int64_t seat_id) override;
  web::ojson StreamPublishTargets(int64_t session_id, int64_t seat_id) override;
  SeatCameras BuildSeatCameras(int64_t session_id, int64_t seat_id, int64_t experiment_id) override;

  // ---- push::PublishTargets (StreamPublishTargets above serves both)
  bool TerminalStreamEnabled() override { return terminal_stream_.enabled; }
  std::string RTSPPublishHost() override { return terminal_stream_.rtsp_publish_host; }
  int DefaultBitrateKbps() override { return static_cast<int>(terminal_stream_.default_bitrate_kbps); }

 private:
  media::Orchestrator& o_;
  const config::TerminalStreamConfig terminal_stream_;
};

// A cancel check that reports the caller gone once `deadline` has passed.
media::CancelCheck Until(std::chrono::steady_clock::time_point deadline);

}  // namespace orvella::server
