// The oversight workflows' side of the link to this node's upper node: the sync client built
// afresh from the node settings for each call, the two upward oversight events, and the store of
// the publications node synchronisation pulls.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "internal/repository/core/store.h"
#include "internal/repository/upper/registered_schools.h"
#include "internal/services/sync/client/syncclient.h"
#include "internal/services/sync/nodesync/gov_publications.h"
#include "pkg/syncproto/syncproto.h"

namespace orvella::govsync {

// The upper node's client from the node settings sync_upper_url, sync_school_code and the sealed
// sync token (opened with `secret`) that address issued (nodesync::StoredLink); null when any of
// them is missing (no upper link). JSON calls time out after 30 s, uploads after 60 s.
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

// Passes a received (or this node's) approval one level further up while its level is not this
// node's own: pushes "gov.approval" with the six fields unchanged; without an upper link, or
// for an empty level or this node's level, sends nothing. A failed push throws the sync client's
// error; the caller queues the push (QueueApproval). A failed read of the profile throws.
void ForwardApproval(repository::Store& store, const std::string& secret, const std::string& kind,
                     const std::string& title, const std::string& payload_json,
                     const std::string& escalate_level, const std::string& origin_code,
                     int64_t origin_id);

// Queues the push of "gov.approval" in the sync outbox, retried with its back-off; the upper
// node's upsert by origin makes a repeat harmless.
void QueueApproval(repository::Store& store, const std::string& kind, const std::string& title,
                   const std::string& payload_json, const std::string& escalate_level,
                   const std::string& origin_code, int64_t origin_id);

// A "gov.approval" payload whose origin does not fit its sender.
class InvalidApproval : public std::runtime_error {
 public:
  InvalidApproval() : std::runtime_error("invalid gov approval") {}
};

// Checks a child's approval's origin: the child itself or a node of its own subtree, never
// another child of this node or this node itself (`own_code`; repository::ChildMayNameOrigin);
// InvalidApproval otherwise. Then stores the copy.
void ReceiveApproval(repository::Store& store, const repository::RegisteredSchool& child,
                     const std::string& own_code, const syncproto::GovApprovalPayload& p);

// Node synchronisation's periodic pull stores publications through the oversight store.
class StoredPublications : public nodesync::GovPublications {
 public:
  explicit StoredPublications(repository::Store& store) : store_(store) {}
  void Upsert(const syncproto::GovPublication& p) override;

 private:
  repository::Store& store_;
};

}  // namespace orvella::govsync
