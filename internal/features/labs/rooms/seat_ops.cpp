// Two repairs of one seat: allow swap (free the seat from its terminals) and clear serial.
#include <string>

#include "internal/features/labs/rooms/handler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/labs/labs_json.h"
#include "internal/repository/labs/seat.h"
#include "internal/repository/labs/seat_sn.h"
#include "internal/repository/labs/seat_swap.h"
#include "internal/services/media/push/pusher.h"
#include "platform/web/request.h"

namespace orvella::features::labs::rooms {

void Handler::AllowSeatSwap(web::Context& c) const {
  const int64_t seat_id = web::PathID(c);
  c.SetFailText("get seat failed");
  try {
    repository::GetSeat(store, seat_id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "seat not found");
  }
  c.SetFailText("allow swap failed");
  for (const std::string& device : repository::ReleaseSeatForSwap(store, seat_id)) {
    push.Disconnect(device);  // a freed terminal registers again before it hears anything
  }
  c.JSON(200, web::ojson{{"ok", true}});
}

void Handler::ClearSeatSN(web::Context& c) const {
  const int64_t seat_id = web::PathID(c);
  try {
    c.JSON(200, ToJSON(repository::ClearSeatSN(store, seat_id)));
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "seat not found");
  }
}

}  // namespace orvella::features::labs::rooms
