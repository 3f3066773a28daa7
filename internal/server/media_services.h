// The stream orchestrator as the handlers see it: the terminal and lab handlers' media interface
// and the health endpoint's media pinger.
#pragma once

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "internal/devicehandler/services.h"
#include "internal/health/health.h"
#include "internal/media/orchestrator.h"

namespace orvella::server {

class MediaServices : public devicehandler::MediaOrchestrator, public health::Pinger {
 public:
  explicit MediaServices(media::Orchestrator& orchestrator) : o_(orchestrator) {}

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
  std::vector<labhandler::SeatPreview> SeatPreviewURLs(int64_t session_id, int64_t seat_id) override;
  web::ojson StreamPublishTargetsForSeat(int64_t lab_id, int64_t seat_id) override;
  web::ojson StreamPublishTargets(int64_t session_id, int64_t seat_id) override;
  SeatCameras BuildSeatCameras(int64_t session_id, int64_t seat_id, int64_t experiment_id) override;

 private:
  media::Orchestrator& o_;
};

// A cancel check that reports the caller gone once `deadline` has passed.
media::CancelCheck Until(std::chrono::steady_clock::time_point deadline);

}  // namespace orvella::server
