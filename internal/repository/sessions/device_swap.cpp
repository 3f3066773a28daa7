#include "internal/repository/sessions/device_swap.h"

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

void RebindSessionDevice(Store& store, int64_t session_id, int64_t seat_id,
                         std::string_view device_id) {
  if (store.pool.Exec("UPDATE session_devices SET device_id = $3, updated_at = now()"
                      " WHERE session_id = $1 AND seat_id = $2",
                      session_id, seat_id, device_id) == 0) {
    throw NotFound();
  }
}

void RelocateDeviceInRunningSession(Store& store, std::string_view device_id, const Seat& seat) {
  if (seat.id <= 0) return;
  SessionDevice row;
  try {
    row = GetActiveSessionForDevice(store, device_id).device;
  } catch (const NotFound&) {
    return;
  }
  if (row.seat_id == seat.id) return;
  store.pool.WithTx([&](pg::Work& tx) {
    pg::Result other = pg::Exec(tx,
                                "SELECT id FROM session_devices"
                                " WHERE session_id = $1 AND seat_id = $2 AND device_id <> $3"
                                " ORDER BY id LIMIT 1",
                                row.session_id, seat.id, device_id);
    pg::Exec(tx,
             "UPDATE session_devices SET seat_id = $2, seat_no = $3, updated_at = now()"
             " WHERE id = $1",
             row.id, seat.id, seat.seat_no);
    if (!other.empty()) {
      pg::Exec(tx,
               "UPDATE session_devices SET seat_id = $2, seat_no = $3, updated_at = now()"
               " WHERE id = $1",
               other[0][0].as<int64_t>(), row.seat_id, row.seat_no);
    }
  });
}

}  // namespace orvella::repository
