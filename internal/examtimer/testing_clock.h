// A clock that moves only when the test says so, for unit tests of the exam timers and the exam
// auto-start worker: Advance runs the actions that fall due, in the order of their due times, on
// the test's own thread. Never part of the server.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <utility>

#include "internal/examtimer/clock.h"

namespace orvella::examtimer {

class FakeClock : public Clock {
 public:
  explicit FakeClock(TimePoint start = TimePoint(std::chrono::hours(24 * 365 * 50)))
      : now_(start) {}

  TimePoint Now() const override { return now_; }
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
      now_ = first->first.first;
      Action action = std::move(first->second);
      pending_.erase(first);
      action();
    }
    now_ = end;
  }
  // Runs the actions due now.
  void RunDue() { Advance(std::chrono::milliseconds(0)); }

 private:
  TimePoint now_;
  uint64_t next_id_ = 0;
  std::map<std::pair<TimePoint, uint64_t>, Action> pending_;
};

}  // namespace orvella::examtimer
