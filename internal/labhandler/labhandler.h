// The staff API of laboratory rooms and their seats: rooms are listed by every staff role and
// kept by administrators, who also lay out, number and delete the seats. The same record serves
// the rooms' camera sources, monitor wall and seat operations.
#pragma once

#include <string_view>

#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
struct Lab;
struct Seat;
struct SeatWithDevice;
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

// The stream orchestrator, as the camera-source and monitor-wall endpoints use it; each of them
// declares here the operations it calls.
class MediaOrchestrator {
 public:
  virtual ~MediaOrchestrator() = default;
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

  // ---- Monitor wall, stream health and seat operations (allow-swap, clear-sn)
};

// ---- Reply forms, keys in the records' order, times RFC 3339 with fractions

web::ojson ToJSON(const repository::Lab& v);
// "layout_row" and "layout_col" are left out while the seat is not placed.
web::ojson ToJSON(const repository::Seat& v);
// The seat's keys, then its terminal's: every terminal key but "online" is left out when empty.
web::ojson ToJSON(const repository::SeatWithDevice& v);

}  // namespace orvella::labhandler
