// Registration with the upper node.
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/core/system_config.h"
#include "internal/repository/identity/setup.h"
#include "internal/services/sync/nodesync/service.h"
#include "internal/services/sync/nodesync/settings.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/pg/pg.h"

namespace orvella::nodesync {

void Service::RegisterToUpper() {
  const std::shared_ptr<const Snapshot> s = snapshot();
  const std::string url = text::TrimSpace(s->cfg.upper_url);
  if (url.empty()) throw SyncError("upper_url not configured");
  if (node_id_.empty()) throw SyncError("node identifier unavailable");

  repository::GovProfile profile;
  try {
    profile = repository::GetGovProfile(store_);
  } catch (const std::exception& e) {
    repository::SkipStep("read gov profile", e);
    profile = {};  // three empty texts
  }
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
  // The token this node holds proves to the address that issued it that this is the node that
  // registered the code before; another address is sent none.
  const std::string held = SameUpper(url, s->held.upper_url) ? s->held.token : "";
  const syncproto::RegisterReply reply = syncclient::RegisterNode(url, req, held);
  const std::string issuer = syncclient::BaseURL(url);

  try {
    store_.pool.WithTx([&](pg::Work& tx) {
      repository::SetConfig(tx, kSyncTokenKey, SealSyncToken(secret_, reply.sync_token));
      repository::SetConfig(tx, kSyncTokenURLKey, issuer);
      repository::SetConfig(tx, "sync_school_code", reply.school_code);
      if (!reply.pull_token.empty()) {
        repository::SetConfig(tx, "gov_pull_token_hash", crypto::Sha256Hex(reply.pull_token));
      }
    });
  } catch (const std::exception& e) {
    log::Error("store registration failed", {{"error", pg::ErrorMessage(e)}});
    throw SyncError("store registration failed");
  }
  // The token of the address registered at before is dropped with it.
  config::SyncConfig next = snapshot()->cfg;
  next.school_code = reply.school_code;
  Swap(std::move(next), HeldToken{.token = reply.sync_token, .upper_url = issuer});
  Post([this] { BuildAndPushOpsSummary(); });
}

}  // namespace orvella::nodesync
