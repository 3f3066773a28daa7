#include "internal/repository/labs/seat_sn.h"

namespace orvella::repository {

Seat ClearSeatSN(Store& store, int64_t seat_id) {
  const Seat seat = GetSeat(store, seat_id);
  return UpdateSeat(store, seat.id, seat.seat_no, "", seat.remark);
}

}  // namespace orvella::repository
