// The exam auto-start worker: a background task that starts, every interval, the pending exam
// sessions whose slot has reached its planned start, at most a batch a tick, earliest planned
// start first, through the exam day's one start (sessionlifecycle/start.h: the exam timer, the
// streams, the recordings, "session.start" to the room, the exam task's status and progress). A
// session whose room runs another session waits, untouched, until the room is free. A refused
// start is silent: the session stays due and the next tick tries again. Started by the
// composition root and stopped in Shutdown.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/runtime/jobticker/clock.h"
#include "internal/runtime/jobticker/ticker.h"
#include "internal/services/exams/timer/examtimer.h"
#include "internal/services/exams/timer/reports.h"
#include "internal/services/media/mediaserver/streams.h"
#include "internal/services/media/push/pusher.h"
#include "internal/services/media/recorder/recorder.h"

namespace orvella::examscheduler {

inline constexpr std::chrono::seconds kDefaultInterval{60};
inline constexpr int kDefaultBatch = 20;

struct Worker {
  repository::Store& store;
  push::Pusher& push;
  examtimer::Timer& exam_timer;
  media::Streams& media;
  recorder::Recordings& recorder;
  nodesync::Reports& sync;
  int batch = kDefaultBatch;  // 0 or less: kDefaultBatch

  // One pass over the due sessions; returns the IDs it started, in order. Never throws.
  std::vector<int64_t> Tick() const;
};

// Starts the worker on the clock: the first tick one interval after the start, then one interval
// after the end of each (an interval of 0 or less is kDefaultInterval). Stop keeps later ticks
// from running; a tick under way finishes.
std::unique_ptr<jobticker::Ticker> Start(const Worker& worker, jobticker::Clock& clock,
                                         std::chrono::milliseconds interval);

}  // namespace orvella::examscheduler
