// The reply forms of the node's counters and the console metrics.
#pragma once

#include "internal/repository/ops/ops.h"
#include "platform/web/web.h"

namespace orvella::repository {

// Every key in the record's order, none left out.
web::ojson ToJSON(const OpsSummary& s);
// {"mode", "window", "installations", "users_24h", "sessions_started_24h", "submissions_24h",
// "devices_online" (left out when 0)}.
web::ojson ToJSON(const ConsoleMetrics& m);

}  // namespace orvella::repository
