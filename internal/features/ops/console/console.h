// The operations console of administrators: the node's health and counters, the latest outbox
// entries as a log with a manual retry, the system monitor, and a browser over the server's own
// folders (for the content pack's export and import folders).
#pragma once

#include <cstdint>
#include <string>

#include "internal/middleware/route_groups.h"
#include "internal/repository/core/store.h"

namespace orvella::storage {
class Clients;
}

namespace orvella::features::ops {

struct ConsoleDeps {
  storage::Clients& clients;  // the checks, the pool's figures, the buckets
  repository::Store& store;
  const std::string& mode;      // "school" or "upper"
  int64_t upload_global_limit;  // upload.global_max_concurrent
};

// Administrators, both modes: GET /ops/summary, /ops/logs, /ops/system-monitor, POST
// /ops/outbox/:id/retry; school mode: GET /ops/fs/dirs.
void RegisterConsoleRows(middleware::RouteGroups& g, ConsoleDeps deps);

}  // namespace orvella::features::ops
