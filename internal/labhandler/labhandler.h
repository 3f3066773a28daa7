// The staff API of laboratory rooms and their seats: rooms are listed by every staff role and
// kept by administrators, who also lay out, number and delete the seats. The same record serves
// the rooms' camera sources, monitor wall and seat operations.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/media/streams.h"
#include "internal/push/pusher.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
struct Lab;
struct Seat;
struct SeatWithDevice;
struct SeatVideoSource;
struct SeatCameraReadiness;
}  // namespace orvella::repository
namespace orvella::online {
class Tracker;
}

namespace orvella::labhandler {

using media::SeatPreview;

// The handler's store and services are references, set once by the composition root.
struct Handler {
  repository::Store& store;
  online::Tracker& online;  // terminal presence
  media::Streams& media;    // the stream service
  push::Pusher& push;       // pushes to terminals

  // ---- Rooms
  // GET /api/v1/labs (every staff role)
  void ListLabs(web::Context& c) const;
  // POST /api/v1/labs
  void CreateLab(web::Context& c) const;
  // GET|PUT|DELETE /api/v1/labs/:id
  void GetLab(web::Context& c) const;
  void UpdateLab(web::Context& c) const;
  void DeleteLab(web::Context& c) const;

  // ---- Seats
  // GET|POST /api/v1/labs/:id/seats
  void ListSeats(web::Context& c) const;
  void CreateSeat(web::Context& c) const;
  // PUT /api/v1/labs/:id/seat-layout
  void SaveSeatLayout(web::Context& c) const;
  // PUT|DELETE /api/v1/seats/:id
  void UpdateSeat(web::Context& c) const;
  void DeleteSeat(web::Context& c) const;

  // ---- Seat camera sources (seat video sources, previews, camera readiness)
  // GET|POST /api/v1/seats/:id/video-sources
  void ListVideoSources(web::Context& c) const;
  void UpsertVideoSource(web::Context& c) const;
  // DELETE /api/v1/video-sources/:id
  void DeleteVideoSource(web::Context& c) const;
  // GET /api/v1/seats/:id/camera-readiness?experiment_id=
  void GetSeatCameraReadiness(web::Context& c) const;
  // GET /api/v1/seats/:id/previews
  void GetSeatPreviews(web::Context& c) const;

  // ---- Monitor wall, stream health and seat operations (allow-swap, clear-sn)
  // GET /api/v1/labs/:id/monitor-wall?role= (every staff role)
  void GetMonitorWall(web::Context& c) const;
  // GET /api/v1/labs/:id/stream-health (every staff role)
  void StreamHealth(web::Context& c) const;
  // POST /api/v1/seats/:id/allow-swap
  void AllowSeatSwap(web::Context& c) const;
  // POST /api/v1/seats/:id/clear-sn
  void ClearSeatSN(web::Context& c) const;

 private:
  // ---- Seat camera sources
  // After a change to a seat's sources: the orchestrator reconciles the seat (when it can be
  // read) and its active terminal gets "resync_media"; failures are not reported.
  void AfterSourcesChanged(int64_t seat_id) const;
  void NotifySeatMediaResync(int64_t seat_id) const;
};

// ---- Reply forms, keys in the records' order, times RFC 3339 with fractions

// Rooms and seats: repository::ToJSON (store folder labs/labs_json.h).
// The seat's keys, then its terminal's: every terminal key but "online" is left out when empty.
web::ojson ToJSON(const repository::SeatWithDevice& v);

// ---- Seat camera sources: every key always written
web::ojson ToJSON(const repository::SeatVideoSource& v);
// Camera readiness and previews: media::ToJSON.

// The display form of an RTSP address: the user information between "://" and the first "@"
// after it is replaced by "***"; host, port, path and query stay. Blank gives "".
std::string MaskRTSP(std::string_view url);

}  // namespace orvella::labhandler
