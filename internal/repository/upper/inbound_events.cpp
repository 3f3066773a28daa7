/*
 * Stores a pushed envelope with one insert; a repeat of the same school_id and event_id hits the
 * conflict clause, changes nothing and raises no error, so resending is harmless.
 */
#include "internal/repository/upper/inbound_events.h"

#include "platform/pg/pg.h"

namespace orvella::repository {

void SaveInboundEvent(Store& store, int64_t school_id, const std::string& event_id,
                      const std::string& event_type, const std::string& envelope_json) {
  store.pool.Exec(
      "INSERT INTO sync_inbound_events (school_id, event_id, event_type, payload_json)"
      " VALUES ($1, $2, $3, $4::json) ON CONFLICT (school_id, event_id) DO NOTHING",
      school_id, event_id, event_type, envelope_json);
}

}  // namespace orvella::repository
