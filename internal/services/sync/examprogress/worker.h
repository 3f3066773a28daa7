// The exam-progress worker: every interval (30 s) a "heartbeat" of every active exam task goes
// to the upper node.
#pragma once

#include <chrono>
#include <memory>

#include "internal/runtime/jobticker/ticker.h"

namespace orvella::nodesync {
class Service;
}

namespace orvella::examprogress {

inline constexpr std::chrono::seconds kDefaultInterval{30};

struct Worker {
  nodesync::Service& sync;
  // One run; a failure is logged at debug level ("exam execution sync tick failed").
  void Tick() const;
};

// On a thread of its own, the first run one interval after start (0 or less: 30 s).
std::unique_ptr<jobticker::ThreadTicker> Start(const Worker& worker,
                                               std::chrono::milliseconds interval);

}  // namespace orvella::examprogress
