#pragma once

#include "internal/features/sync/downlinks/downlinks.h"
#include "platform/web/web.h"

namespace orvella::features::sync::downlinks {

struct Handler : DownlinksDeps {
  // Query "kind", "status": 200 {"items": at most 200 rows, "summary": counts by status,
  // "stuck": rows pending longer than an hour}; the last two empty when they cannot be read.
  void ListAudit(web::Context& c) const;
  // 200 {"items": the children's last summaries by name}.
  void ListNodeSummaries(web::Context& c) const;
};

}  // namespace orvella::features::sync::downlinks
