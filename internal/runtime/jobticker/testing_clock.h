// A clock that moves only when the test says so, for unit tests of the exam timers and the
// workers: Advance runs the actions that fall due, in the order of their due times, on
// the test's own thread. With an action cost, every action takes that much of the clock's time
// (it reads its end from its start on) and the next one starts no earlier than that end, as on a
// busy thread. Never part of the server.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "internal/runtime/jobticker/clock.h"

namespace orvella::jobticker {

class FakeClock : public Clock {
 public:
  explicit FakeClock(TimePoint start = TimePoint(std::chrono::hours(24 * 365 * 50)),
                     std::chrono::milliseconds action_cost = std::chrono::milliseconds(0))
      : start_(start), now_(start), cost_(action_cost) {}

  TimePoint Now() const override { return now_; }
  // Moves with Now, from the same origin.
  Steady Monotonic() const override {
    return Steady(std::chrono::duration_cast<Steady::duration>(now_.time_since_epoch()));
  }
  uint64_t After(std::chrono::milliseconds delay, Action action) override {
    if (delay.count() < 0) delay = std::chrono::milliseconds(0);
    const uint64_t id = ++next_id_;
    pending_.emplace(std::make_pair(now_ + delay, id), std::move(action));
    return id;
  }
  void Stop(uint64_t id) override {
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (it->first.second == id) {
        pending_.erase(it);
        return;
      }
    }
  }

  // Moves the time on by `d`, running every action due by then (also those armed meanwhile).
  void Advance(std::chrono::milliseconds d) {
    const TimePoint end = now_ + d;
    while (!pending_.empty() && pending_.begin()->first.first <= end) {
      auto first = pending_.begin();
      now_ = std::max(now_, first->first.first);
      Action action = std::move(first->second);
      pending_.erase(first);
      starts_.push_back(std::chrono::duration_cast<std::chrono::seconds>(now_ - start_));
      now_ += cost_;
      action();
    }
    now_ = std::max(now_, end);
  }
  // Runs the actions due now.
  void RunDue() { Advance(std::chrono::milliseconds(0)); }
  // When each action run so far started, counted from the clock's start.
  const std::vector<std::chrono::seconds>& Starts() const { return starts_; }

 private:
  const TimePoint start_;
  TimePoint now_;
  const std::chrono::milliseconds cost_;
  std::vector<std::chrono::seconds> starts_;
  uint64_t next_id_ = 0;
  std::map<std::pair<TimePoint, uint64_t>, Action> pending_;
};

}  // namespace orvella::jobticker
