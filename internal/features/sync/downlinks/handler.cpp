#include "internal/features/sync/downlinks/handler.h"

#include <exception>

#include "internal/repository/upper/downlink_audit.h"
#include "internal/repository/upper/synced_reports.h"
#include "internal/repository/upper/upper_json.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/request.h"

namespace orvella::features::sync::downlinks {

void Handler::ListAudit(web::Context& c) const {
  const std::string kind = text::TrimSpace(c.Query("kind"));
  const std::string status = text::TrimSpace(c.Query("status"));
  web::ojson items = web::ojson::array();
  for (const auto& a : repository::ListDownlinkAudit(store, kind, status, 200)) {
    items.push_back(repository::ToJSON(a));
  }
  web::ojson summary = web::ojson::object();
  web::ojson stuck = web::ojson::array();
  try {
    for (const auto& [k, n] : repository::DownlinkAuditSummary(store)) summary[k] = n;
    for (const auto& a : repository::ListStuckPublications(store, 3600)) {
      stuck.push_back(repository::ToJSON(a));
    }
  } catch (const std::exception& e) {
    log::Warn("downlink audit counts failed", {{"error", pg::ErrorMessage(e)}});
  }
  c.JSON(200, web::ojson{{"items", items}, {"summary", summary}, {"stuck", stuck}});
}

void Handler::ListNodeSummaries(web::Context& c) const {
  web::ojson items = web::ojson::array();
  for (const auto& s : repository::ListSyncedNodeSummaries(store)) {
    items.push_back(repository::ToJSON(s));
  }
  c.JSON(200, web::ojson{{"items", items}});
}

}  // namespace orvella::features::sync::downlinks
