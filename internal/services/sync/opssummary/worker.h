// The operations-summary worker: 45 seconds after start and then every ops summary interval
// (the node setting, read after each run: 60 s at least, 300 s by default) the node's summary
// goes to the upper node.
#pragma once

#include <chrono>
#include <memory>

#include "internal/runtime/jobticker/ticker.h"

namespace orvella::nodesync {
class Service;
}

namespace orvella::opssummaryworker {

inline constexpr std::chrono::seconds kFirstDelay{45};

struct Worker {
  nodesync::Service& sync;
  // One run, when the node sends anything upward; a failure is logged at debug level
  // ("push ops summary").
  void Tick() const;
};

std::unique_ptr<jobticker::ThreadTicker> Start(const Worker& worker);

}  // namespace orvella::opssummaryworker
