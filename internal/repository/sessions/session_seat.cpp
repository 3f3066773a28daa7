/*
 * Answers the seat lookup with one pool query and turns an empty result into NotFound.
 */
#include "internal/repository/sessions/session_seat.h"

#include <string>

#include "platform/pg/pg.h"

namespace orvella::repository {

int64_t SeatIDBySessionAndSeatNo(Store& store, int64_t session_id, std::string_view seat_no) {
  // Rows without a seat are filtered out here, so the integer conversion below never meets a NULL.
  pg::Result rows = store.pool.Query(
      "SELECT seat_id FROM session_devices"
      " WHERE session_id = $1 AND seat_no = $2 AND seat_id IS NOT NULL LIMIT 1",
      session_id, std::string(seat_no));
  if (rows.empty()) throw NotFound();
  return rows[0][0].as<int64_t>();
}

}  // namespace orvella::repository
