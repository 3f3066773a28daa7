// Registration with the upper node.
#include "internal/nodesync/service.h"
#include "internal/nodesync/settings.h"
#include "internal/repository/core/system_config.h"
#include "internal/repository/identity/setup.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/pg/pg.h"

namespace orvella::nodesync {

// Registers this node with the upper node, stores the reply and then puts it to use. The database
// comes before Swap, so a failed write throws SyncError and leaves the running configuration as it
// was, although the upper node has already answered.
void Service::RegisterToUpper() {
  const std::shared_ptr<const Snapshot> s = snapshot();
  const std::string url = text::TrimSpace(s->cfg.upper_url);
  if (url.empty()) throw SyncError("upper_url not configured");
  if (node_id_.empty()) throw SyncError("node identifier unavailable");

  repository::GovProfile profile;
  try {
    profile = repository::GetGovProfile(store_);
  } catch (const std::exception&) {
    profile = {};  // three empty texts
  }
  // Any mode other than upper registers as school; the kind also fills in for a blank level.
  const std::string kind = mode_ == "upper" ? "upper" : "school";
  const std::string site = text::TrimSpace(NodeSettingOr(store_, "site_name", ""));
  const std::string level = text::TrimSpace(profile.level);
  syncproto::RegisterRequest req{
      .school_code = node_id_,
      .name = site.empty() ? node_id_ : site,
      .join_code = text::TrimSpace(NodeSettingOr(store_, "sync_upper_join_code", "")),
      .node_kind = kind,
      .node_level = level.empty() ? kind : level,
      .callback_url = profile.public_base_url};
  // The token this node holds already proves it is the node that registered the code before.
  const syncproto::RegisterReply reply = syncclient::RegisterNode(url, req, s->cfg.sync_token);

  try {
    store_.pool.WithTx([&](pg::Work& tx) {
      repository::SetConfig(tx, kSyncTokenKey, SealSyncToken(secret_, reply.sync_token));
      repository::SetConfig(tx, "sync_school_code", reply.school_code);
      // Without a pull token in the reply, the hash stored earlier stays as it is.
      if (!reply.pull_token.empty()) {
        repository::SetConfig(tx, "gov_pull_token_hash", crypto::Sha256Hex(reply.pull_token));
      }
    });
  } catch (const std::exception& e) {
    log::Error("store registration failed", {{"error", pg::ErrorMessage(e)}});
    throw SyncError("store registration failed");
  }
  // Read again instead of reusing s, so settings swapped in during the network call are not
  // overwritten with old values.
  config::SyncConfig next = snapshot()->cfg;
  next.sync_token = reply.sync_token;
  next.school_code = reply.school_code;
  Swap(std::move(next));
  // Queued after Swap, so the job starts with the new token in place.
  Post([this] { BuildAndPushOpsSummary(); });
}

}  // namespace orvella::nodesync
