// Scheduled publishing of question banks: a background task that enables, once a minute, the
// draft banks whose publish time has passed (at most 50 a run, oldest publish time first; the
// rest wait for the next run). Started by the composition root in both modes and stopped in
// Shutdown before the store closes.
#pragma once

#include <chrono>
#include <memory>

#include "internal/repository/core/store.h"
#include "internal/runtime/jobticker/ticker.h"

namespace orvella::bankpublish {

inline constexpr std::chrono::seconds kDefaultInterval{60};

struct Worker {
  repository::Store& store;
  // Whether runs write their log entries ("question bank publish tick failed" at warning level
  // with "error", "question banks auto-published" at info level with "count").
  bool log = true;

  // One run: publishes the due drafts. Never throws; a failure is logged and the next run tries
  // again. Returns how many banks were enabled (0 on failure).
  int Tick() const;
};

// Starts the worker on a thread of its own, its runs on the interval's grid, the first one
// interval after start (an interval of 0 or less is 60 s). Destroying it stops it (a run under
// way is finished first).
std::unique_ptr<jobticker::ThreadTicker> Start(const Worker& worker,
                                               std::chrono::milliseconds interval);

}  // namespace orvella::bankpublish
