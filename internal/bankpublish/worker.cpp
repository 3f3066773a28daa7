/*
 * Publishes due question banks on a background thread until it is stopped. Start creates a Task,
 * whose thread waits in Loop and calls Tick once per run. Stop sets a flag under the mutex, wakes
 * the wait and joins the thread.
 */
#include "internal/bankpublish/worker.h"

#include "internal/repository/questionbanks/question_bank.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"

namespace orvella::bankpublish {

int Worker::Tick() const {
  if (store == nullptr) return 0;
  int n = 0;
  try {
    n = repository::PublishDueQuestionBanks(*store);
  } catch (const std::exception& e) {
    if (log) log::Warn("question bank publish tick failed", {{"error", pg::ErrorMessage(e)}});
    return 0;
  }
  if (n > 0 && log) log::Info("question banks auto-published", {{"count", n}});
  return n;
}

Task::Task(Worker worker, std::chrono::steady_clock::duration interval)
    : worker_(worker), interval_(interval) {
  thread_ = std::thread([this] { Loop(); });
}

Task::~Task() { Stop(); }

void Task::Stop() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  // The test lets Stop be called by hand and again by the destructor.
  if (thread_.joinable()) thread_.join();
}

void Task::Loop() {
  using Clock = std::chrono::steady_clock;
  Clock::time_point next = Clock::now() + interval_;
  for (;;) {
    {
      std::unique_lock<std::mutex> lk(mu_);
      // The lock is dropped before Tick, so Stop can set the flag during a run.
      if (cv_.wait_until(lk, next, [this] { return stop_; })) return;
    }
    worker_.Tick();
    // Like a ticker: runs keep to the interval's grid; runs missed during a long one are dropped.
    next += interval_;
    const Clock::time_point now = Clock::now();
    // With a 60 s interval, next at 120 and now at 250, 130 / 60 + 1 = 3 intervals are added,
    // giving 300.
    if (next <= now) next += ((now - next) / interval_ + 1) * interval_;
  }
}

std::unique_ptr<Task> Start(const Worker& worker, std::chrono::steady_clock::duration interval) {
  if (worker.store == nullptr) return nullptr;
  if (interval <= std::chrono::steady_clock::duration::zero()) interval = kDefaultInterval;
  return std::make_unique<Task>(worker, interval);
}

}  // namespace orvella::bankpublish
