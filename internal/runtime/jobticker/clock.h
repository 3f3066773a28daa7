// The time source of the background workers and the exam timers: the wall clock that seat and
// session remainders are read against, a monotonic reading that intervals are measured with, and
// one-shot timers whose actions run on the clock's own thread. The server uses ThreadClock; unit
// tests drive a testing_clock.h FakeClock by hand.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace orvella::jobticker {

class Clock {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  using Steady = std::chrono::steady_clock::time_point;
  using Action = std::function<void()>;
  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
  // The time that delays count in: never set back, unlike Now.
  virtual Steady Monotonic() const = 0;
  // Runs `action` once, `delay` from now (at once when 0 or less), and returns the timer's ID.
  virtual uint64_t After(std::chrono::milliseconds delay, Action action) = 0;
  // Keeps a timer's action from starting; an action already running is not waited for, so a
  // caller may stop timers while holding its own lock. An unknown ID is ignored.
  virtual void Stop(uint64_t id) = 0;
};

// Timers on one thread of their own: due actions run one after the other, in the order of their
// due times, never under the clock's lock; an exception leaving an action is dropped. Shutdown
// (also the destructor) drops the pending timers, waits for a running action and ends the thread;
// timers armed after it never run.
class ThreadClock : public Clock {
 public:
  ThreadClock();
  ~ThreadClock() override;
  ThreadClock(const ThreadClock&) = delete;
  ThreadClock& operator=(const ThreadClock&) = delete;

  TimePoint Now() const override { return std::chrono::system_clock::now(); }
  Steady Monotonic() const override { return std::chrono::steady_clock::now(); }
  uint64_t After(std::chrono::milliseconds delay, Action action) override;
  void Stop(uint64_t id) override;
  void Shutdown();

 private:
  void Loop();

  std::mutex mu_;
  std::condition_variable cv_;
  bool stopped_ = false;
  uint64_t next_id_ = 0;
  std::multimap<std::chrono::steady_clock::time_point, uint64_t> due_;
  std::unordered_map<uint64_t, Action> actions_;
  std::thread thread_;
};

}  // namespace orvella::jobticker
