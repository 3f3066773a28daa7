// The device-statistics worker: every interval (300 s) the node's terminal and installation
// figures go to the upper node.
#pragma once

#include <chrono>
#include <memory>

#include "internal/runtime/jobticker/ticker.h"

namespace orvella::nodesync {
class Service;
}

namespace orvella::devicestatsworker {

inline constexpr std::chrono::seconds kDefaultInterval{300};

struct Worker {
  nodesync::Service& sync;
  // One run; a failure is logged at debug level ("push device stats").
  void Tick() const;
};

// On a thread of its own, the first run one interval after start (0 or less: 300 s).
std::unique_ptr<jobticker::ThreadTicker> Start(const Worker& worker,
                                               std::chrono::milliseconds interval);

}  // namespace orvella::devicestatsworker
