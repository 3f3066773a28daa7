// The seat camera endpoints (cameras.h): a seat's camera sources, previews and readiness, and a
// room's monitor wall and stream health.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/features/labs/cameras/cameras.h"
#include "internal/services/media/mediaserver/streams.h"
#include "pkg/text/text.h"
#include "platform/web/errors.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct SeatVideoSource;
}

namespace orvella::features::labs::cameras {

using media::SeatPreview;

struct Handler : CamerasDeps {
  // ---- Seat camera sources (sources.cpp)
  // GET|POST /api/v1/seats/:id/video-sources
  void ListVideoSources(web::Context& c) const;
  void UpsertVideoSource(web::Context& c) const;
  // DELETE /api/v1/video-sources/:id
  void DeleteVideoSource(web::Context& c) const;
  // GET /api/v1/seats/:id/camera-readiness?experiment_id=
  void GetSeatCameraReadiness(web::Context& c) const;
  // GET /api/v1/seats/:id/previews
  void GetSeatPreviews(web::Context& c) const;

  // ---- Monitor wall and stream health (monitor.cpp), every staff role
  // GET /api/v1/labs/:id/monitor-wall?role=
  void GetMonitorWall(web::Context& c) const;
  // GET /api/v1/labs/:id/stream-health
  void StreamHealth(web::Context& c) const;

 private:
  // After a change to a seat's sources: the orchestrator reconciles the seat (when it can be
  // read) and its active terminal gets "resync_media"; failures are not reported.
  void AfterSourcesChanged(int64_t seat_id) const;
  void NotifySeatMediaResync(int64_t seat_id) const;
};

// ---- Reply forms
// Seat camera sources: every key always written (json.cpp).
web::ojson ToJSON(const repository::SeatVideoSource& v);
// Camera readiness and previews: media::ToJSON.

// The display form of an RTSP address: the user information between "://" and the first "@"
// after it is replaced by "***"; host, port, path and query stay. Blank gives "".
std::string MaskRTSP(std::string_view url);

}  // namespace orvella::features::labs::cameras
