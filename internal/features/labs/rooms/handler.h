// The rooms and seats endpoints (rooms.h): rooms are listed by every staff role and kept by
// administrators, who also lay out, number and delete the seats and repair one seat.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "internal/features/labs/rooms/rooms.h"
#include "pkg/text/text.h"
#include "platform/web/errors.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct SeatWithDevice;
}

namespace orvella::features::labs::rooms {

struct Handler : RoomsDeps {
  // ---- Rooms (rooms.cpp)
  // GET /api/v1/labs (every staff role)
  void ListLabs(web::Context& c) const;
  // POST /api/v1/labs
  void CreateLab(web::Context& c) const;
  // GET|PUT|DELETE /api/v1/labs/:id
  void GetLab(web::Context& c) const;
  void UpdateLab(web::Context& c) const;
  void DeleteLab(web::Context& c) const;

  // ---- Seats (rooms.cpp)
  // GET|POST /api/v1/labs/:id/seats
  void ListSeats(web::Context& c) const;
  void CreateSeat(web::Context& c) const;
  // PUT /api/v1/labs/:id/seat-layout
  void SaveSeatLayout(web::Context& c) const;
  // PUT|DELETE /api/v1/seats/:id
  void UpdateSeat(web::Context& c) const;
  void DeleteSeat(web::Context& c) const;

  // ---- Seat repairs (seat_ops.cpp)
  // POST /api/v1/seats/:id/allow-swap: the seat is freed from its terminals.
  void AllowSeatSwap(web::Context& c) const;
  // POST /api/v1/seats/:id/clear-sn
  void ClearSeatSN(web::Context& c) const;
};

// ---- Reply forms, keys in the records' order, times RFC 3339 with fractions (json.cpp)

// Rooms and seats: repository::ToJSON (store folder labs/labs_json.h).
// The seat's keys, then its terminal's: every terminal key but "online" is left out when empty.
web::ojson ToJSON(const repository::SeatWithDevice& v);

}  // namespace orvella::features::labs::rooms
