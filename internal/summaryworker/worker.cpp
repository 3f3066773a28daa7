/*
 * Refreshes marked exam tasks in batches, on a timer that re-arms itself. Start creates a Task,
 * whose timer callback runs Worker::Tick and then sets the next timer, so ticks never overlap. The
 * mutex guards the stop flag and the timer ID shared by ArmAt and Stop.
 */
#include "internal/summaryworker/worker.h"

#include <exception>
#include <string>

#include "internal/examanalytics/builder.h"
#include "internal/examanalytics/report.h"
#include "internal/examtimer/quiet.h"
#include "internal/repository/examresults/score_summary.h"
#include "platform/log/log.h"
#include "platform/web/json_writer.h"

namespace orvella::summaryworker {

using examtimer::Quietly;

std::vector<int64_t> Worker::Tick() const {
  std::vector<int64_t> ids;
  if (store == nullptr) return ids;
  if (!Quietly([&] { ids = repository::ListPendingSummaryExamTaskIDs(*store, kBatch); })) {
    return {};
  }
  for (int64_t id : ids) {
    try {
      repository::RebuildExamScoreSummary(*store, id);
    } catch (const std::exception& e) {
      // the task keeps its mark and its previous rows: the next tick tries again
      if (log) log::Warn("rebuild exam score summary", {{"task", id}, {"error", e.what()}});
    }
    // Wrapped separately for each task, so a failed report neither undoes the rebuild nor holds up
    // the next task.
    Quietly([&] {
      const examanalytics::Report r =
          examanalytics::Builder(*store).BuildForExamTask(id, "", {});
      repository::UpsertExamTaskAnalyticsCache(*store, id, web::DumpJSON(examanalytics::ToJSON(r)));
    });
  }
  return ids;
}

Task::Task(Worker worker, examtimer::Clock& clock, std::chrono::milliseconds interval)
    : worker_(worker), clock_(clock), interval_(interval) {
  ArmAt(clock_.Now() + interval_);
}

Task::~Task() { Stop(); }

void Task::ArmAt(examtimer::Clock::TimePoint due) {
  std::lock_guard<std::mutex> lk(mu_);
  // A tick that ends after Stop comes through here and must not set a new timer.
  if (stopped_) return;
  const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(due - clock_.Now());
  timer_ = clock_.After(delay, [this, due] {
    worker_.Tick();
    const examtimer::Clock::TimePoint now = clock_.Now();
    // Counted from the due time, not from the end of the tick, so short ticks cause no drift. With
    // 300 s and a tick due at 300, ending at 310 gives 600; ending at 700 gives 700, then 1000.
    const examtimer::Clock::TimePoint next = due + interval_;
    // a tick that ran past the next due time is followed by one catch-up tick, at once
    ArmAt(next > now ? next : now);
  });
}

void Task::Stop() {
  std::lock_guard<std::mutex> lk(mu_);
  if (!stopped_) clock_.Stop(timer_);
  stopped_ = true;
}

std::unique_ptr<Task> Start(const Worker& worker, examtimer::Clock& clock,
                            std::chrono::milliseconds interval) {
  return worker.store == nullptr
             ? nullptr
             : std::make_unique<Task>(worker, clock,
                                      interval.count() > 0 ? interval : kDefaultInterval);
}

}  // namespace orvella::summaryworker
