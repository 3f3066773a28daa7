// The exam score summaries worker: every interval it takes up to five exam tasks marked for a
// refresh (lowest ID first), rebuilds each one's score summaries (which clears its mark) and,
// whatever that gave, writes the task's whole analytics report into the analytics cache. A task
// whose rebuild fails keeps its mark and its previous summaries, and comes again next tick.
// Started by the composition root in both modes and stopped in Shutdown.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "internal/examtimer/clock.h"
#include "internal/repository/core/store.h"

namespace orvella::summaryworker {

inline constexpr std::chrono::seconds kDefaultInterval{300};
inline constexpr int kBatch = 5;

struct Worker {
  repository::Store* store = nullptr;
  // Whether a failed rebuild is logged ("rebuild exam score summary" at warning level, with
  // "task" and "error").
  bool log = true;

  // One pass; returns the IDs of the tasks it took, in order. Never throws.
  std::vector<int64_t> Tick() const;
};

// The running worker: the first tick one interval after the start, then one every interval on
// the clock's thread, never two at once. A tick that outlasts the interval is followed at once
// by one more (the ticks that fell due meanwhile count as one), then the rhythm goes on from
// there. Stop (also the destructor) keeps later ticks from running; a tick under way finishes.
class Task {
 public:
  Task(Worker worker, examtimer::Clock& clock, std::chrono::milliseconds interval);
  ~Task();
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  void Stop();

 private:
  void ArmAt(examtimer::Clock::TimePoint due);

  const Worker worker_;
  examtimer::Clock& clock_;
  const std::chrono::milliseconds interval_;
  std::mutex mu_;
  bool stopped_ = false;
  uint64_t timer_ = 0;
};

// Starts the worker (an interval of 0 or less is kDefaultInterval); null without starting
// anything when the store is missing.
std::unique_ptr<Task> Start(const Worker& worker, examtimer::Clock& clock,
                            std::chrono::milliseconds interval);

}  // namespace orvella::summaryworker
