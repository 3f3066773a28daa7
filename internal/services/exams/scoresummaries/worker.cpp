/*
 * Runs a periodic pass over pending exam tasks. Each tick lists a batch, then rebuilds the
 * summaries and caches the report task by task, containing failures per step so that one task does
 * not stop the next.
 */
#include "internal/services/exams/scoresummaries/worker.h"

#include <exception>
#include <string>

#include "internal/repository/examresults/score_summary.h"
#include "internal/runtime/jobticker/quiet.h"
#include "internal/services/exams/analytics/builder.h"
#include "internal/services/exams/analytics/report.h"
#include "platform/log/log.h"

namespace orvella::summaryworker {

using jobticker::Quietly;

std::vector<int64_t> Worker::Tick() const {
  std::vector<int64_t> ids;
  // A failed listing returns the same empty result as having nothing pending.
  if (!Quietly([&] { ids = repository::ListPendingSummaryExamTaskIDs(store, kBatch); })) {
    return {};
  }
  for (int64_t id : ids) {
    try {
      repository::RebuildExamScoreSummary(store, id);
    } catch (const std::exception& e) {
      // the task keeps its mark and its previous rows: the next tick tries again
      if (log) log::Warn("rebuild exam score summary", {{"task", id}, {"error", e.what()}});
    }
    // One guard covers both calls, so a failed build never reaches the cache write.
    Quietly([&] {
      const examanalytics::Report r = examanalytics::Builder(store).BuildForExamTask(id, "", {});
      repository::UpsertExamTaskAnalyticsCache(store, id, examanalytics::ReportJSON(r));
    });
  }
  // Includes tasks whose rebuild or report failed.
  return ids;
}

std::unique_ptr<jobticker::Ticker> Start(const Worker& worker, jobticker::Clock& clock,
                                         std::chrono::milliseconds interval) {
  // The lambda copies worker, but the copy still refers to the same store, which must outlive the
  // ticker.
  return std::make_unique<jobticker::Ticker>(
      "score summaries", clock,
      jobticker::Schedule{.interval = interval.count() > 0 ? interval : kDefaultInterval,
                          .pace = jobticker::Schedule::Pace::kOnGrid},
      [worker] { worker.Tick(); });
}

}  // namespace orvella::summaryworker
