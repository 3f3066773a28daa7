// The staff API of laboratory rooms and their seats: rooms are listed by every staff role and
// kept by administrators, who also lay out, number and delete the seats. The same record serves
// the rooms' camera sources, monitor wall and seat operations.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

// Commands pushed to one terminal; the push notifier implements it. Returns whether the command
// was handed to the terminal's open connection.
class MediaPush {
 public:
  virtual ~MediaPush() = default;
  virtual bool SendDeviceCommand(std::string_view device_id, const web::ojson& payload) = 0;
};

// The live picture of one camera source of a seat, as the orchestrator gives it.
struct SeatPreview {
  std::string role;
  std::string url;             // the media server's public playback address
  std::string webrtc_url;      // "" when none
  std::string sub_webrtc_url;  // the sub-stream's WebRTC page; "" when none
  std::string stream_name;
  std::string source_type;
};

// The stream orchestrator, as the camera-source and monitor-wall endpoints use it; each of them
// declares here the operations it calls.
class MediaOrchestrator {
 public:
  virtual ~MediaOrchestrator() = default;

  // ---- Seat camera sources, monitor wall and stream health
  // Brings the media server's streams of the seat in line with its sources; throws on failure.
  virtual void ReconcileSeat(int64_t lab_id, int64_t seat_id) = 0;
  // One preview per enabled, valid source of the seat, in role order (stream "lab_<lab>_seat_
  // <seat>_<role>"); empty when the sources cannot be read.
  virtual std::vector<SeatPreview> SeatPreviewsForSeat(int64_t lab_id, int64_t seat_id) = 0;
  // The stream names the media server lists; empty when they cannot be read.
  virtual std::set<std::string> ListRegisteredStreams() = 0;
  // Throws when the media server does not answer (nothing when it is switched off).
  virtual void PingGateway() = 0;
};

struct Handler {
  repository::Store* store = nullptr;
  // Terminal presence; without it every terminal is shown offline.
  online::Tracker* online = nullptr;
  // Stream orchestrator and push notifier; an endpoint skips a step whose service is missing.
  MediaOrchestrator* media = nullptr;
  MediaPush* push = nullptr;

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

web::ojson ToJSON(const repository::Lab& v);
// "layout_row" and "layout_col" are left out while the seat is not placed.
web::ojson ToJSON(const repository::Seat& v);
// The seat's keys, then its terminal's: every terminal key but "online" is left out when empty.
web::ojson ToJSON(const repository::SeatWithDevice& v);

// ---- Seat camera sources: every key always written
web::ojson ToJSON(const repository::SeatVideoSource& v);
// "device_id" and "missing_roles" left out when empty.
web::ojson ToJSON(const repository::SeatCameraReadiness& v);
// "webrtc_url", "sub_webrtc_url", "stream_name" and "source_type" left out when empty.
web::ojson ToJSON(const SeatPreview& v);

// The display form of an RTSP address: the user information between "://" and the first "@"
// after it is replaced by "***"; host, port, path and query stay. Blank gives "".
std::string MaskRTSP(std::string_view url);

}  // namespace orvella::labhandler
