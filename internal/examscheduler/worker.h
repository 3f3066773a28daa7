// The exam auto-start worker: a background task that starts, every interval, the pending exam
// sessions whose slot has reached its planned start, at most a batch a tick, earliest planned
// start first, and does what an exam day's start needs: the exam timer, the streams, the
// recordings, "session.start" to the room and the exam task's status. A session whose room runs
// another session waits, untouched, until the room is free. Failures are silent: the session
// stays due and the next tick tries again. Started by the composition root in school mode and
// stopped in Shutdown.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "internal/examtimer/clock.h"
#include "internal/examtimer/examtimer.h"
#include "internal/media/streams.h"
#include "internal/push/pusher.h"
#include "internal/recorder/recorder.h"
#include "internal/repository/core/store.h"

namespace orvella::examscheduler {

inline constexpr std::chrono::seconds kDefaultInterval{60};
inline constexpr int kDefaultBatch = 20;

struct Worker {
  repository::Store* store = nullptr;
  // Each may be absent; its step is then skipped.
  push::Pusher* push = nullptr;
  examtimer::Timer* exam_timer = nullptr;
  media::Streams* media = nullptr;
  recorder::Recordings* recorder = nullptr;
  int batch = kDefaultBatch;  // 0 or less: kDefaultBatch

  // One pass over the due sessions; returns the IDs it started, in order. Never throws.
  std::vector<int64_t> Tick() const;
};

// The running worker: ticks on its clock, one after the other, the first one interval after the
// start. Stop (also the destructor) keeps later ticks from running; a tick under way finishes.
class Task {
 public:
  Task(Worker worker, examtimer::Clock& clock, std::chrono::milliseconds interval);
  ~Task();
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  void Stop();

 private:
  void Arm();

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

}  // namespace orvella::examscheduler
