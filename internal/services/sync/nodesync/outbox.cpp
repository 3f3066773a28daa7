// The actions of the outbox's rows.
#include <cmath>
#include <optional>

#include "internal/services/sync/nodesync/service.h"
#include "internal/services/sync/nodesync/settings.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"

namespace orvella::nodesync {
namespace {

using nlohmann::json;

// An identifier of the payload: a JSON number taken as an integer; none otherwise.
std::optional<int64_t> IDOf(const json& p, const char* key) {
  auto it = p.find(key);
  if (it == p.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number_float()) {
    const double d = it->get<double>();
    if (std::isfinite(d) && std::fabs(d) < 9e18) return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

}  // namespace

void Service::ProcessOutboxEntry(const repository::SyncOutboxEntry& entry,
                                 const LearningPush& learning) {
  json p = json::parse(entry.payload_json, nullptr, false);
  if (p.is_discarded() || !p.is_object()) p = json::object();
  const std::string& type = entry.event_type;

  if (type == kOutboxSessionFinished) {
    const std::optional<int64_t> id = IDOf(p, "session_id");
    if (!id) return;
    const std::shared_ptr<const Snapshot> s = snapshot();
    // Switched off or to summary mode: the row ends.
    if (mode_ != "school" || !FullOutbound(*s)) return;
    try {
      PushSessionNow(*s, *id);
    } catch (const SessionNotPushable&) {
      return;  // gone or not finished: nothing to retry
    }
    PushSessionAttachments(*id, DefaultUploadScope(), std::nullopt, std::nullopt);
    return;
  }
  if (type == kOutboxExamProgress) {
    const std::optional<int64_t> id = IDOf(p, "exam_task_id");
    if (!id || *id <= 0) return;
    auto m = p.find("milestone");
    PushExamExecutionProgress(*id, m != p.end() && m->is_string() ? m->get<std::string>() : "");
    return;
  }
  if (type == repository::kLearningXAPIPushEvent) {
    learning(p);
    return;
  }
  if (type == kOutboxRecordings) {
    if (const std::optional<int64_t> id = IDOf(p, "session_id")) PushSessionRecordings(*id);
    return;
  }
  if (type == kOutboxSubmissionFiles) {
    if (const std::optional<int64_t> id = IDOf(p, "session_id")) {
      PushSessionSubmissionFiles(*id, DefaultUploadScope());
    }
    return;
  }
  if (type == syncproto::kGovApproval) {
    // An escalated approval whose report failed: sent again as it was, with a new event id.
    syncproto::GovApprovalPayload approval;
    try {
      approval = syncproto::GovApprovalPayloadFromJSON(p);
    } catch (const syncproto::Invalid& e) {
      log::Warn("outbox approval does not read, dropped", {{"error", std::string(e.what())}});
      return;  // nothing that could ever be sent
    }
    syncclient::Options o = StoredLink(store_, secret_);
    if (o.upper_url.empty() || o.school_code.empty() || o.sync_token.empty()) return;  // unlinked
    syncclient::Client(std::move(o))
        .Push(crypto::Uuid4(), syncproto::kGovApproval, syncproto::ToJSON(approval));
    return;
  }
  // "session.finished.relay" is a record only; unknown types end as they are.
}

}  // namespace orvella::nodesync
