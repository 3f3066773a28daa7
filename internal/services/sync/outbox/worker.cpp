#include "internal/services/sync/outbox/worker.h"

#include <string>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/identity/workspace.h"
#include "internal/repository/syncoutbox/sync_outbox.h"
#include "internal/services/learning/xapi/lrs.h"
#include "internal/services/sync/nodesync/lease.h"
#include "internal/services/sync/nodesync/service.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"

namespace orvella::outboxworker {
namespace {

// The failure as the row keeps it: a storage failure by a fixed text (logged), else its own.
std::string FailureText(const std::exception& e) {
  if (dynamic_cast<const pg::Failure*>(&e) != nullptr) {
    log::Warn("sync outbox action failed", {{"error", pg::ErrorMessage(e)}});
    return "storage failure";
  }
  return e.what();
}

}  // namespace

int Worker::Tick() const {
  std::vector<repository::SyncOutboxEntry> rows;
  try {
    rows = repository::ClaimPendingSyncOutbox(store, kBatch, kLease);
  } catch (const std::exception& e) {
    repository::SkipStep("claim sync outbox rows", e);
    return 0;  // the rows stay; the next run tries again
  }
  for (const repository::SyncOutboxEntry& e : rows) {
    std::string error;
    {
      nodesync::LeaseKeeper keeper(kLease / 3,
                                   [&] { repository::RenewSyncOutboxLease(store, e.id, kLease); });
      try {
        sync.ProcessOutboxEntry(
            e, [this](const nlohmann::json& p) { lrs.ProcessLearningXAPIOutbox(p); });
      } catch (const std::exception& ex) {
        error = FailureText(ex);
      }
    }
    try {
      if (error.empty()) {
        repository::MarkSyncOutboxDone(store, e.id);
      } else if (repository::MarkSyncOutboxFailed(store, e.id, error, e.retry_count)) {
        repository::InsertBusinessFailure(store, "sync_outbox", "同步任务失败待重试", error);
      }
    } catch (const std::exception& ex) {
      // The row's lease lapses and it is claimed again.
      log::Warn("sync outbox outcome failed", {{"id", e.id}, {"error", pg::ErrorMessage(ex)}});
    }
  }
  return static_cast<int>(rows.size());
}

std::unique_ptr<jobticker::ThreadTicker> Start(const Worker& worker,
                                               std::chrono::milliseconds interval) {
  return std::make_unique<jobticker::ThreadTicker>(
      "sync outbox",
      jobticker::Schedule{.interval = interval.count() > 0 ? interval : kDefaultInterval,
                          .pace = jobticker::Schedule::Pace::kAfterEach},
      [worker] { worker.Tick(); });
}

}  // namespace orvella::outboxworker
