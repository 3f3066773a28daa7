/*
 * Start gives a ticker its own copy of the Worker, and each Tick runs the pulls through Step,
 * which catches a standard exception so that the next pull still runs.
 */
#include "internal/services/sync/cascadedown/worker.h"

#include <algorithm>
#include <string>

#include "internal/services/sync/nodesync/service.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"

namespace orvella::cascadedownworker {
namespace {

// The pull must return a count; the exam task call therefore unwraps the imported field of its
// result.
template <typename F>
void Step(const char* failed, const char* done, F pull) {
  try {
    const int n = pull();
    if (n > 0) log::Info(done, {{"imported", n}});
  } catch (const std::exception& e) {
    log::Debug(failed, {{"error", pg::ErrorMessage(e)}});
  }
}

}  // namespace

void Worker::Tick() const {
  // Asked again on every run, not once at start.
  if (!sync.InboundPullEnabled()) return;
  Step("cascade pull templates", "cascade pulled templates", [&] { return sync.PullTemplates(0); });
  Step("cascade pull exam tasks", "cascade pulled exam tasks",
       [&] { return sync.PullExamTasks(0).imported; });
  Step("cascade pull gov publications", "cascade pulled gov publications",
       [&] { return sync.PullGovPublications(); });
}

std::unique_ptr<jobticker::ThreadTicker> Start(const Worker& worker,
                                               std::chrono::milliseconds interval) {
  const std::chrono::milliseconds every = interval.count() > 0 ? interval : kDefaultInterval;
  // An interval of 30 s gives a first run after 30 s; one of 120 s gives 60 s. The copied Worker
  // still refers to the same service, which must outlive the ticker.
  return std::make_unique<jobticker::ThreadTicker>(
      "cascade down",
      jobticker::Schedule{.interval = every,
                          .pace = jobticker::Schedule::Pace::kAfterEach,
                          .first_delay = std::min<std::chrono::milliseconds>(every, kFirstDelay)},
      [worker] { worker.Tick(); });
}

}  // namespace orvella::cascadedownworker
