#include "internal/repository/labs/seat_swap.h"

#include "internal/repository/labs/device.h"
#include "platform/pg/pg.h"

namespace orvella::repository {

int64_t ReleaseSeatForSwap(Store& store, int64_t seat_id) {
  return static_cast<int64_t>(store.pool.Exec(
      "UPDATE client_devices SET status = $3, seat_id = NULL, updated_at = now()"
      " WHERE seat_id = $1 AND status = $2",
      seat_id, std::string_view(kDeviceActive), std::string_view(kDeviceDisplaced)));
}

}  // namespace orvella::repository
