/*
 * Carries oversight data between this node and its neighbours in the node tree. Upward, summaries
 * and approvals become sync payloads that are pushed at once through a client built for that one
 * call, or, for approvals, written to the sync outbox. Downward and sideways state is kept in the
 * repository: a child's approval is stored once its origin has been checked, and pulled
 * publications are upserted. Direct pushes do nothing without an upper link, and their failures
 * reach the caller, who decides whether to queue.
 */
#include "internal/services/gov/govsync/govsync.h"

#include <chrono>

#include "internal/repository/gov/gov.h"
#include "internal/repository/identity/setup.h"
#include "internal/repository/syncoutbox/sync_outbox.h"
#include "internal/services/sync/nodesync/settings.h"
#include "pkg/syncproto/syncproto.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"

namespace orvella::govsync {

// Settings are read on each call, so a changed address or token takes effect on the next push
// without a restart. The caller owns the client and has to test for null.
std::unique_ptr<syncclient::Client> Client(repository::Store& store, const std::string& secret) {
  syncclient::Options o = nodesync::StoredLink(store, secret);
  // One missing part is enough: an address and school code without a token still count as no link.
  if (o.upper_url.empty() || o.school_code.empty() || o.sync_token.empty()) return nullptr;
  // Set after the link is loaded, so these limits replace whatever timeouts the stored options
  // came with.
  o.timeout = std::chrono::seconds(30);
  o.upload_timeout = std::chrono::seconds(60);
  return std::make_unique<syncclient::Client>(std::move(o));
}

namespace {

// Pushes one oversight event with a new event id; nothing without an upper link.
void PushEvent(repository::Store& store, const std::string& secret, const char* type,
               syncproto::ojson payload) {
  std::unique_ptr<syncclient::Client> client = Client(store, secret);
  // Each call makes its own event id, so calling again after a failure sends a new event, not a
  // repeat of the old one. Without a client the payload is simply dropped.
  if (client) client->Push(crypto::Uuid4(), type, std::move(payload));
}

// Shared by the direct push and the outbox, so an approval has the same six fields whichever way
// it travels.
syncproto::GovApprovalPayload ApprovalPayload(const std::string& kind, const std::string& title,
                                              const std::string& payload_json,
                                              const std::string& escalate_level,
                                              const std::string& origin_code, int64_t origin_id) {
  return {.kind = kind,
          .title = title,
          .payload = payload_json,
          .escalate_level = escalate_level,
          .origin_code = origin_code,
          .origin_id = origin_id};
}

}  // namespace

// The parameters run stock, risk, detail, rate, while the payload starts with the rate; the named
// fields keep the two int64_t counts from being swapped here.
void PushSummary(repository::Store& store, const std::string& secret, int64_t stock_alerts,
                 int64_t risk_alerts, const std::string& detail_json, double rate) {
  PushEvent(store, secret, syncproto::kGovSummary,
            syncproto::ToJSON(syncproto::GovSummaryPayload{.sankai_rate = rate,
                                                           .stock_alert_count = stock_alerts,
                                                           .risk_alert_count = risk_alerts,
                                                           .detail = detail_json}));
}

// Does not look at the level: it pushes whatever it is given. The test of whether an approval
// should climb further is in ForwardApproval.
void PushApproval(repository::Store& store, const std::string& secret, const std::string& kind,
                  const std::string& title, const std::string& payload_json,
                  const std::string& escalate_level, const std::string& origin_code,
                  int64_t origin_id) {
  PushEvent(store, secret, syncproto::kGovApproval,
            syncproto::ToJSON(ApprovalPayload(kind, title, payload_json, escalate_level,
                                              origin_code, origin_id)));
}

void ForwardApproval(repository::Store& store, const std::string& secret, const std::string& kind,
                     const std::string& title, const std::string& payload_json,
                     const std::string& escalate_level, const std::string& origin_code,
                     int64_t origin_id) {
  // Read before the level is tested, so a failed read throws even for an approval with an empty
  // level.
  const repository::GovProfile profile = repository::GetGovProfile(store);
  // The climb ends here. On a node whose level is A, an approval for A or with no level returns,
  // while one for B goes on to the upper node.
  if (escalate_level.empty() || escalate_level == profile.level) return;
  PushApproval(store, secret, kind, title, payload_json, escalate_level, origin_code, origin_id);
}

void QueueApproval(repository::Store& store, const std::string& kind, const std::string& title,
                   const std::string& payload_json, const std::string& escalate_level,
                   const std::string& origin_code, int64_t origin_id) {
  // The outbox takes the payload as text, hence the dump. No client is built and no link is tested
  // here, so queuing does not depend on the upper node being reachable.
  repository::EnqueueSyncOutbox(
      store, syncproto::kGovApproval,
      syncproto::ToJSON(
          ApprovalPayload(kind, title, payload_json, escalate_level, origin_code, origin_id))
          .dump());
}

void ReceiveApproval(repository::Store& store, const repository::RegisteredSchool& child,
                     const std::string& own_code, const syncproto::GovApprovalPayload& p) {
  const std::string origin = text::TrimSpace(p.origin_code);
  // The cheap tests run first; the subtree test, which needs the store, runs only for a non-empty
  // origin other than this node. With own code "A", a sent " A " is trimmed and refused.
  if (origin.empty() || origin == own_code ||
      !repository::ChildMayNameOrigin(store, child, own_code, origin)) {
    // Thrown before the upsert, so a refused approval leaves no row behind.
    throw InvalidApproval();
  }
  // The copy is filed under the child that sent it, even when the origin is a node deeper in that
  // child's subtree.
  repository::UpsertGovApprovalFromChild(store, child.id,
                                         {.kind = p.kind,
                                          .title = p.title,
                                          .payload_json = p.payload,
                                          .escalate_level = p.escalate_level,
                                          .origin_code = p.origin_code,
                                          .origin_id = p.origin_id});
}

// Writes through the store reference given at construction, so the store must outlive this object.
void StoredPublications::Upsert(const syncproto::GovPublication& p) {
  repository::UpsertGovPublication(store_, {.kind = p.kind,
                                            .title = p.title,
                                            .body = p.body,
                                            .subject = p.subject,
                                            .times_required = p.times_required,
                                            .required = p.required,
                                            .origin_code = p.origin_code,
                                            .origin_id = p.origin_id});
}

}  // namespace orvella::govsync
