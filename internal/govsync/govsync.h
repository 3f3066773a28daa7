// The oversight workflows' side of the link to this node's upper node: the sync client built
// afresh from the node settings for each call, the two upward oversight events, and the store of
// the publications node synchronisation pulls.
#pragma once

#include <memory>
#include <string>

#include "internal/nodesync/gov_publications.h"
#include "internal/repository/core/store.h"
#include "internal/syncclient/syncclient.h"

namespace orvella::govsync {

// The upper node's client from the node settings sync_upper_url, sync_school_code and the sealed
// sync token (opened with `secret`), each trimmed; null when any of them is missing (no upper
// link). JSON calls time out after 30 s, uploads after 60 s.
std::unique_ptr<syncclient::Client> Client(repository::Store& store, const std::string& secret);

// Pushes "gov.summary" with a new event id; without an upper link sends nothing. A failed push
// throws the sync client's error.
void PushSummary(repository::Store& store, const std::string& secret, int64_t stock_alerts,
                 int64_t risk_alerts, const std::string& detail_json, double rate);
// Pushes "gov.approval" the same way.
void PushApproval(repository::Store& store, const std::string& secret, const std::string& kind,
                  const std::string& title, const std::string& payload_json,
                  const std::string& escalate_level, const std::string& origin_code,
                  int64_t origin_id);

// Node synchronisation's periodic pull stores publications through the oversight store.
class StoredPublications : public nodesync::GovPublications {
 public:
  explicit StoredPublications(repository::Store& store) : store_(store) {}
  void Upsert(const syncproto::GovPublication& p) override;

 private:
  repository::Store& store_;
};

}  // namespace orvella::govsync
