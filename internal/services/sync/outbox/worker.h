// The sync outbox's worker: every interval (30 s) it claims at most 10 due rows, in ID order,
// and runs each row's action one after the other, holding the row's lease while the action
// runs; a row whose action fails goes back to pending with a growing delay and a business
// failure record, every other row ends "done".
#pragma once

#include <chrono>
#include <memory>

#include "internal/repository/core/store.h"
#include "internal/runtime/jobticker/ticker.h"

namespace orvella::nodesync {
class Service;
}
namespace orvella::learninglrs {
class Service;
}

namespace orvella::outboxworker {

inline constexpr std::chrono::seconds kDefaultInterval{30};
inline constexpr int kBatch = 10;
// A claimed row is held this long, renewed every third of it while its action runs.
inline constexpr std::chrono::seconds kLease{120};

struct Worker {
  repository::Store& store;
  nodesync::Service& sync;
  const learninglrs::Service& lrs;  // the "learning.xapi.push" rows

  // One run; returns how many rows it claimed. A claim that fails ends the run quietly.
  int Tick() const;
};

// Runs the worker on a thread of its own, one interval after the end of each run, the first one
// interval after start (0 or less: 30 s).
std::unique_ptr<jobticker::ThreadTicker> Start(const Worker& worker,
                                               std::chrono::milliseconds interval);

}  // namespace orvella::outboxworker
