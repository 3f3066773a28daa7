/*
 * Starts the exam sessions that are due, one batch a tick, and carries out what follows each
 * start. Tick reads the due list, starts each session in the store, then runs the follow-up steps,
 * each wrapped on its own so that one failure stops neither the next step nor the next session.
 * Start puts Tick on a ticker.
 */
#include "internal/examscheduler/worker.h"

#include <exception>
#include <optional>

#include "internal/jobticker/quiet.h"
#include "internal/repository/examday/exam_timers.h"
#include "internal/repository/examplanning/exam_task_status.h"
#include "internal/repository/sessions/session_lifecycle.h"

namespace orvella::examscheduler {

using jobticker::Quietly;

std::vector<int64_t> Worker::Tick() const {
  std::vector<int64_t> started;
  std::vector<int64_t> due;
  if (!Quietly([&] {
        due = repository::ListExamSessionsDueForAutoStart(store, batch > 0 ? batch : kDefaultBatch);
      })) {
    return started;
  }
  for (int64_t id : due) {
    std::optional<repository::Session> s;
    // The specific handler has to come before the general one: a session that did start but could
    // not be read back must still get its streams, recordings and task status.
    try {
      s = repository::StartSessionWithOptions(store, id, false).session;
    } catch (const repository::StartedSessionUnreadable&) {
      // started; the steps that need the session record are skipped
    } catch (const std::exception&) {
      continue;  // not pending any more, or its room runs a session: tried again next tick
    }
    if (s) Quietly([&] { exam_timer.Schedule(*s); });
    Quietly([&] { media.OnSessionStart(id); });
    Quietly([&] { recorder.EnsureSessionRecordings(id); });
    if (s) Quietly([&] { push.SessionStarted(*s); });
    Quietly([&] { repository::RefreshExamTaskStatusBySession(store, id); });
    started.push_back(id);
  }
  return started;
}

std::unique_ptr<jobticker::Ticker> Start(const Worker& worker, jobticker::Clock& clock,
                                         std::chrono::milliseconds interval) {
  // The lambda holds its own copy of the worker, so the caller's may go away.
  return std::make_unique<jobticker::Ticker>(
      "exam auto-start", clock,
      jobticker::Schedule{.interval = interval.count() > 0 ? interval : kDefaultInterval},
      [worker] { worker.Tick(); });
}

}  // namespace orvella::examscheduler
