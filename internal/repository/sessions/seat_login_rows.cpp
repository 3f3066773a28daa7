/*
 * Logs a seat out in one UPDATE; the CASE tests the old status, so a "submitted" row keeps its
 * status.
 */
#include "internal/repository/sessions/seat_login_rows.h"

namespace orvella::repository {

void ClearSessionDeviceVerifiedCandidate(Store& store, int64_t row_id) {
  const uint64_t n = store.pool.Exec(
      "UPDATE session_devices SET verified_candidate_id = NULL,"
      " status = CASE WHEN status = 'running' THEN 'idle' ELSE status END, updated_at = now()"
      " WHERE id = $1",
      row_id);
  if (n == 0) throw NotFound();
}

}  // namespace orvella::repository
