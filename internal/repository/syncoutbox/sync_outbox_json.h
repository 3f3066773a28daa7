// The reply form of an outbox row, shared by every route that lists the outbox.
#pragma once

#include "internal/repository/syncoutbox/sync_outbox.h"
#include "platform/web/web.h"

namespace orvella::repository {

// {"id", "event_type", "payload_json" (the JSON itself), "status", "retry_count",
// "next_retry_at", "last_error" (left out when empty), "created_at"}; times RFC 3339 in UTC with
// fractions of a second.
web::ojson ToJSON(const SyncOutboxEntry& e);

}  // namespace orvella::repository
