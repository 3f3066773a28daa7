/*
 * Runs one-shot timers on a single thread. After files the due time and ID in due_ and the action
 * in actions_, then wakes Loop, which sleeps until the earliest entry and runs its action if Stop
 * has not erased it. Both maps and the stopped flag are guarded by mu_.
 */
#include "internal/runtime/jobticker/clock.h"

#include <exception>
#include <string>
#include <utility>

#include "platform/log/log.h"

namespace orvella::jobticker {

ThreadClock::ThreadClock() {
  thread_ = std::thread([this] { Loop(); });
}

ThreadClock::~ThreadClock() { Shutdown(); }

uint64_t ThreadClock::After(std::chrono::milliseconds delay, Action action) {
  std::lock_guard<std::mutex> lk(mu_);
  const uint64_t id = ++next_id_;
  // After shutdown the caller still gets a fresh ID, but nothing is queued.
  if (stopped_) return id;
  if (delay.count() < 0) delay = std::chrono::milliseconds(0);
  due_.emplace(std::chrono::steady_clock::now() + delay, id);
  actions_.emplace(id, std::move(action));
  // The new timer may be due before the one Loop is waiting for.
  cv_.notify_all();
  return id;
}

void ThreadClock::Stop(uint64_t id) {
  std::lock_guard<std::mutex> lk(mu_);
  actions_.erase(id);  // its place in due_ is skipped when it comes up
}

void ThreadClock::Shutdown() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    stopped_ = true;
    actions_.clear();
    due_.clear();
  }
  cv_.notify_all();
  // A thread cannot join itself, so a call from within an action skips the join.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void ThreadClock::Loop() {
  std::unique_lock<std::mutex> lk(mu_);
  while (!stopped_) {
    if (due_.empty()) {
      cv_.wait(lk);
      continue;
    }
    const auto first = due_.begin();
    if (first->first > std::chrono::steady_clock::now()) {
      // A copy: the wait reads its deadline again after waking, when the entry may be gone.
      const std::chrono::steady_clock::time_point when = first->first;
      cv_.wait_until(lk, when);
      continue;
    }
    const uint64_t id = first->second;
    due_.erase(first);
    auto it = actions_.find(id);
    if (it == actions_.end()) continue;  // stopped
    Action action = std::move(it->second);
    actions_.erase(it);
    // The action may call After or Stop, which lock mu_ themselves.
    lk.unlock();
    try {
      action();
    } catch (const std::exception& e) {
      // the next timers still run
      log::Warn("timer action failed", {{"error", std::string(e.what())}});
    } catch (...) {
      log::Warn("timer action failed", {{"error", "unknown error"}});
    }
    lk.lock();
  }
}

}  // namespace orvella::jobticker
