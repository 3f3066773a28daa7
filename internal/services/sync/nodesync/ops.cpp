// The node operations summary upward.
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/identity/setup.h"
#include "internal/repository/nodesync/ops_summary.h"
#include "internal/services/sync/nodesync/service.h"
#include "internal/services/sync/nodesync/settings.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"

namespace orvella::nodesync {

syncproto::NodeOpsSummaryPayload Service::PushOpsSummary() {
  const std::shared_ptr<const Snapshot> s = snapshot();
  if (!Outbound(*s)) throw SyncError("sync not enabled");
  const std::string code = text::TrimSpace(s->cfg.school_code);
  if (code.empty()) throw SyncError("not registered to upper");
  std::string name = text::TrimSpace(NodeSettingOr(store_, "site_name", ""));
  if (name.empty()) name = code;
  std::string level;
  try {
    const repository::GovProfile profile = repository::GetGovProfile(store_);
    level = text::TrimSpace(profile.level);
    const std::string node_name = text::TrimSpace(profile.node_name);
    if (!node_name.empty()) name = node_name;
  } catch (const std::exception& e) {
    repository::SkipStep("read gov profile", e);
    // no profile: the level by mode, the name from the site
  }
  if (level.empty()) level = mode_ == "upper" ? "upper" : "school";
  syncproto::NodeOpsSummaryPayload p =
      repository::BuildLocalOpsSummary(store_, mode_, code, name, level);
  p.generated_at = std::chrono::system_clock::now();
  s->client->Push(crypto::Uuid4(), syncproto::kNodeOpsSummary, syncproto::ToJSON(p));
  return p;
}

void Service::BuildAndPushOpsSummary() {
  try {
    PushOpsSummary();
  } catch (const std::exception& e) {
    log::Debug("push ops summary", {{"error", pg::ErrorMessage(e)}});
  }
}

}  // namespace orvella::nodesync
