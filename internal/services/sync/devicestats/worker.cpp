#include "internal/services/sync/devicestats/worker.h"

#include "internal/services/sync/nodesync/service.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"

namespace orvella::devicestatsworker {

void Worker::Tick() const {
  try {
    sync.PushDeviceStats();
  } catch (const std::exception& e) {
    log::Debug("push device stats", {{"error", pg::ErrorMessage(e)}});
  }
}

std::unique_ptr<jobticker::ThreadTicker> Start(const Worker& worker,
                                               std::chrono::milliseconds interval) {
  return std::make_unique<jobticker::ThreadTicker>(
      "device stats",
      jobticker::Schedule{.interval = interval.count() > 0 ? interval : kDefaultInterval,
                          .pace = jobticker::Schedule::Pace::kAfterEach},
      [worker] { worker.Tick(); });
}

}  // namespace orvella::devicestatsworker
