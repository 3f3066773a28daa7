// The seat flag endpoints (seat_flags.cpp).
#pragma once

#include "internal/features/lessons/seatflags/seatflags.h"
#include "platform/web/web.h"

namespace orvella::features::lessons::seatflags {

struct Handler : SeatFlagsDeps {
  // GET|PUT /api/v1/lessons/:id/seat-flags
  void GetSeatFlags(web::Context& c) const;
  void PutSeatFlags(web::Context& c) const;
  // GET|PUT /api/v1/lessons/:id/upload-priority-seats
  void GetUploadPrioritySeats(web::Context& c) const;
  void PutUploadPrioritySeats(web::Context& c) const;
};

}  // namespace orvella::features::lessons::seatflags
