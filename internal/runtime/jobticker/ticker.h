// The one scaffold of the background workers: a tick run every interval, one run after the other,
// on a clock shared with other workers or on a thread of its own, until it is stopped. An error
// that leaves a tick is logged ("worker tick failed", with "worker" and "error") and the next tick
// comes as planned; a worker's own failures are its tick's to log or drop. Unit tests drive it
// with a testing_clock.h FakeClock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "internal/runtime/jobticker/clock.h"

namespace orvella::jobticker {

// When a worker's ticks come.
struct Schedule {
  // How the next tick follows the last one.
  enum class Pace {
    // One interval after the end of the last tick.
    kAfterEach,
    // On the interval's grid counted from the start: a grid point that passes while a tick runs
    // brings the next tick at once when it ends (the later points of that span are dropped), and
    // the ticks after it keep to the grid.
    kOnGrid,
  };

  std::chrono::milliseconds interval{0};  // above 0
  Pace pace = Pace::kAfterEach;
  // The first tick at the start rather than one interval after it.
  bool first_at_start = false;
  // When above 0, the first tick comes this long after the start instead.
  std::chrono::milliseconds first_delay{0};
  // kAfterEach only: when set, the wait after each tick, asked after that tick (a setting that
  // may change meanwhile); a value of 0 or less waits `interval`.
  std::function<std::chrono::milliseconds()> next_interval;
};

// Ticks on a clock that may run other timers too (the workers of one clock thread take turns).
class Ticker {
 public:
  // The first tick is armed at once; an interval of 0 or less throws std::invalid_argument. The
  // clock must outlive the ticker, and its thread must be
  // shut down before the ticker goes while a tick may still run.
  Ticker(std::string name, Clock& clock, Schedule schedule, std::function<void()> tick);
  ~Ticker();  // Stop
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

  // Keeps later ticks from starting; a tick under way finishes (shut the clock's thread down to
  // wait for it).
  void Stop();

 private:
  void ArmAt(Clock::Steady due);
  void Run(Clock::Steady due);

  const std::string name_;
  Clock& clock_;
  const Schedule schedule_;
  const std::function<void()> tick_;
  std::mutex mu_;
  bool stopped_ = false;
  uint64_t timer_ = 0;
};

// A ticker on a thread of its own, for a worker whose tick may take long.
class ThreadTicker {
 public:
  ThreadTicker(std::string name, Schedule schedule, std::function<void()> tick);
  ~ThreadTicker();  // Stop
  ThreadTicker(const ThreadTicker&) = delete;
  ThreadTicker& operator=(const ThreadTicker&) = delete;

  // Keeps later ticks from starting, waits for a tick under way and ends the thread.
  void Stop();

 private:
  ThreadClock clock_;
  Ticker ticker_;
};

}  // namespace orvella::jobticker
