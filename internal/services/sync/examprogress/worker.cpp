#include "internal/services/sync/examprogress/worker.h"

#include "internal/services/sync/nodesync/service.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"

namespace orvella::examprogress {

void Worker::Tick() const {
  try {
    sync.PushActiveExamExecutions();
  } catch (const std::exception& e) {
    log::Debug("exam execution sync tick failed", {{"error", pg::ErrorMessage(e)}});
  }
}

std::unique_ptr<jobticker::ThreadTicker> Start(const Worker& worker,
                                               std::chrono::milliseconds interval) {
  return std::make_unique<jobticker::ThreadTicker>(
      "exam progress",
      jobticker::Schedule{.interval = interval.count() > 0 ? interval : kDefaultInterval,
                          .pace = jobticker::Schedule::Pace::kAfterEach},
      [worker] { worker.Tick(); });
}

}  // namespace orvella::examprogress
