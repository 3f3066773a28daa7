/*
 * Publishes due question banks on a timer: each tick makes one repository call, and a failure
 * there is logged and counts as 0, so the next tick can try again.
 */
#include "internal/services/questionbanks/publishing/worker.h"

#include "internal/repository/questionbanks/question_bank.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"

namespace orvella::bankpublish {

int Worker::Tick() const {
  int n = 0;
  try {
    n = repository::PublishDueQuestionBanks(store);
  } catch (const std::exception& e) {
    if (log) log::Warn("question bank publish tick failed", {{"error", pg::ErrorMessage(e)}});
    return 0;
  }
  // Runs that publish nothing leave no log entry.
  if (n > 0 && log) log::Info("question banks auto-published", {{"count", n}});
  return n;
}

// The task keeps its own copy of the worker, but the copy still refers to the same store, which
// must outlive the returned ticker.
std::unique_ptr<jobticker::ThreadTicker> Start(const Worker& worker,
                                               std::chrono::milliseconds interval) {
  return std::make_unique<jobticker::ThreadTicker>(
      "question bank publish",
      jobticker::Schedule{.interval = interval.count() > 0 ? interval : kDefaultInterval,
                          .pace = jobticker::Schedule::Pace::kOnGrid},
      [worker] { worker.Tick(); });
}

}  // namespace orvella::bankpublish
