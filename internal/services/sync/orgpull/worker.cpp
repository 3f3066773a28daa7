#include "internal/services/sync/orgpull/worker.h"

#include "internal/services/sync/nodesync/service.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"

namespace orvella::orgpullworker {

void Worker::Tick() const {
  nodesync::OrgPullResult r;
  try {
    r = sync.PullOrgFromCloud();
  } catch (const std::exception& e) {
    log::Debug("org pull from cloud", {{"error", pg::ErrorMessage(e)}});
    return;
  }
  if (r.skipped_etag) {
    log::Debug("org pull unchanged (etag)");
    return;
  }
  log::Info("org pull from cloud", {{"created", r.created},
                                    {"updated", r.updated},
                                    {"unchanged", r.unchanged},
                                    {"missing_marked", r.missing_marked}});
}

std::unique_ptr<jobticker::ThreadTicker> Start(const Worker& worker) {
  if (worker.sync.mode() != "upper") return nullptr;
  nodesync::Service& sync = worker.sync;
  return std::make_unique<jobticker::ThreadTicker>(
      "org pull",
      jobticker::Schedule{.interval = std::chrono::seconds(300),
                          .pace = jobticker::Schedule::Pace::kAfterEach,
                          .first_delay = kFirstDelay,
                          .next_interval =
                              [&sync] {
                                return std::chrono::milliseconds(
                                    std::chrono::seconds(sync.OrgPullIntervalSec()));
                              }},
      [worker] { worker.Tick(); });
}

}  // namespace orvella::orgpullworker
