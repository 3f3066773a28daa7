#include "internal/repository/labs/seat_swap.h"

#include "internal/repository/labs/device.h"
#include "platform/pg/pg.h"

namespace orvella::repository {

std::vector<std::string> ReleaseSeatForSwap(Store& store, int64_t seat_id) {
  pg::Result rows = store.pool.Query(
      "UPDATE client_devices SET status = $3, seat_id = NULL, updated_at = now()"
      " WHERE seat_id = $1 AND status = $2 RETURNING device_id",
      seat_id, std::string_view(kDeviceActive), std::string_view(kDeviceDisplaced));
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(r[0].as<std::string>());
  return out;
}

}  // namespace orvella::repository
