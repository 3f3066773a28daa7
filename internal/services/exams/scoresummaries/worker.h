// The exam score summaries worker: every interval it takes up to five exam tasks marked for a
// refresh (lowest ID first), rebuilds each one's score summaries (which clears its mark) and,
// whatever that gave, writes the task's whole analytics report into the analytics cache. A task
// whose rebuild fails keeps its mark and its previous summaries, and comes again next tick.
// Started by the composition root in both modes and stopped in Shutdown.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/runtime/jobticker/clock.h"
#include "internal/runtime/jobticker/ticker.h"

namespace orvella::summaryworker {

inline constexpr std::chrono::seconds kDefaultInterval{300};
inline constexpr int kBatch = 5;

struct Worker {
  repository::Store& store;
  // Whether a failed rebuild is logged ("rebuild exam score summary" at warning level, with
  // "task" and "error").
  bool log = true;

  // One pass; returns the IDs of the tasks it took, in order. Never throws.
  std::vector<int64_t> Tick() const;
};

// Starts the worker on the clock (an interval of 0 or less is kDefaultInterval): the first tick
// one interval after the start, then one at every interval on the grid, never two at once. A
// tick that outlasts the interval is followed at once by one more (the ticks that fell due
// meanwhile count as one). Stop keeps later ticks from running; a tick under way finishes.
std::unique_ptr<jobticker::Ticker> Start(const Worker& worker, jobticker::Clock& clock,
                                         std::chrono::milliseconds interval);

}  // namespace orvella::summaryworker
