#include "internal/services/sync/opssummary/worker.h"

#include "internal/services/sync/nodesync/service.h"

namespace orvella::opssummaryworker {

void Worker::Tick() const {
  if (!sync.OutboundEnabled()) return;
  sync.BuildAndPushOpsSummary();  // a failure is logged at debug level ("push ops summary")
}

std::unique_ptr<jobticker::ThreadTicker> Start(const Worker& worker) {
  nodesync::Service& sync = worker.sync;
  return std::make_unique<jobticker::ThreadTicker>(
      "ops summary",
      jobticker::Schedule{.interval = std::chrono::seconds(300),
                          .pace = jobticker::Schedule::Pace::kAfterEach,
                          .first_delay = kFirstDelay,
                          .next_interval =
                              [&sync] {
                                return std::chrono::milliseconds(
                                    std::chrono::seconds(sync.OpsSummaryIntervalSec()));
                              }},
      [worker] { worker.Tick(); });
}

}  // namespace orvella::opssummaryworker
