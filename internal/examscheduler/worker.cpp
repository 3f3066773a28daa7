#include "internal/examscheduler/worker.h"

#include <exception>
#include <optional>

#include "internal/examtimer/quiet.h"
#include "internal/repository/examday/exam_timers.h"
#include "internal/repository/examplanning/exam_task_status.h"
#include "internal/repository/sessions/session_lifecycle.h"

namespace orvella::examscheduler {

using examtimer::Quietly;

std::vector<int64_t> Worker::Tick() const {
  std::vector<int64_t> started;
  if (store == nullptr) return started;
  std::vector<int64_t> due;
  if (!Quietly([&] {
        due = repository::ListExamSessionsDueForAutoStart(*store,
                                                          batch > 0 ? batch : kDefaultBatch);
      })) {
    return started;
  }
  for (int64_t id : due) {
    std::optional<repository::Session> s;
    try {
      s = repository::StartSessionWithOptions(*store, id, false).session;
    } catch (const repository::StartedSessionUnreadable&) {
      // started; the steps that need the session record are skipped
    } catch (const std::exception&) {
      continue;  // not pending any more, or its room runs a session: tried again next tick
    }
    if (s && exam_timer != nullptr) Quietly([&] { exam_timer->Schedule(*s); });
    if (media != nullptr) Quietly([&] { media->OnSessionStart(id); });
    if (recorder != nullptr) Quietly([&] { recorder->EnsureSessionRecordings(id); });
    if (s && push != nullptr) Quietly([&] { push->SessionStarted(*s); });
    Quietly([&] { repository::RefreshExamTaskStatusBySession(*store, id); });
    started.push_back(id);
  }
  return started;
}

Task::Task(Worker worker, examtimer::Clock& clock, std::chrono::milliseconds interval)
    : worker_(worker), clock_(clock), interval_(interval) {
  Arm();
}

Task::~Task() { Stop(); }

void Task::Arm() {
  std::lock_guard<std::mutex> lk(mu_);
  if (stopped_) return;
  timer_ = clock_.After(interval_, [this] {
    worker_.Tick();
    Arm();
  });
}

void Task::Stop() {
  std::lock_guard<std::mutex> lk(mu_);
  stopped_ = true;
  clock_.Stop(timer_);
}

std::unique_ptr<Task> Start(const Worker& worker, examtimer::Clock& clock,
                            std::chrono::milliseconds interval) {
  if (worker.store == nullptr) return nullptr;
  if (interval.count() <= 0) interval = kDefaultInterval;
  return std::make_unique<Task>(worker, clock, interval);
}

}  // namespace orvella::examscheduler
