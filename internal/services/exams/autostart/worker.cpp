/*
 * Each tick reads one batch of due session IDs and puts them one by one through the exam day's
 * shared start, collecting those that went through. Start wraps that pass in a repeating ticker.
 */
#include "internal/services/exams/autostart/worker.h"

#include <exception>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/examday/exam_timers.h"
#include "internal/runtime/jobticker/quiet.h"
#include "internal/services/exams/sessionlifecycle/start.h"

namespace orvella::examscheduler {

using jobticker::Quietly;

std::vector<int64_t> Worker::Tick() const {
  std::vector<int64_t> started;
  std::vector<int64_t> due;
  if (!Quietly([&] {
        // A failed read ends the tick here with an empty result.
        due = repository::ListExamSessionsDueForAutoStart(store, batch > 0 ? batch : kDefaultBatch);
      })) {
    return started;
  }
  const sessionlifecycle::SessionStart start = sessionlifecycle::SessionStartOf(*this);
  for (int64_t id : due) {
    try {
      start.StartPending(id);
    } catch (const std::exception& e) {
      repository::SkipStep("start due exam session", e, {{"session_id", id}});
      continue;  // not pending any more, or its room runs a session: tried again next tick
    }
    started.push_back(id);
  }
  return started;
}

std::unique_ptr<jobticker::Ticker> Start(const Worker& worker, jobticker::Clock& clock,
                                         std::chrono::milliseconds interval) {
  // The task holds its own copy of the Worker, but the copy's members are references, so the
  // store, timer and other services must outlive the ticker.
  return std::make_unique<jobticker::Ticker>(
      "exam auto-start", clock,
      jobticker::Schedule{.interval = interval.count() > 0 ? interval : kDefaultInterval},
      [worker] { worker.Tick(); });
}

}  // namespace orvella::examscheduler
