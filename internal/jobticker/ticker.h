// A job queue's worker loop: one function run every interval on a clock's thread, one run after
// the other, the first one interval after the start. The answer-card and report transcription
// workers run on it; unit tests drive it with examtimer's FakeClock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

#include "internal/examtimer/clock.h"

namespace orvella::jobticker {

class Ticker {
 public:
  Ticker(examtimer::Clock& clock, std::chrono::milliseconds interval, std::function<void()> tick);
  // Stops; the clock must not run this ticker's action any more (shut its thread down first).
  ~Ticker();
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

  // Keeps later runs from starting; a run under way finishes.
  void Stop();

 private:
  void Arm();

  examtimer::Clock& clock_;
  const std::chrono::milliseconds interval_;
  const std::function<void()> tick_;
  std::mutex mu_;
  bool stopped_ = false;
  uint64_t timer_ = 0;
};

}  // namespace orvella::jobticker
