// The cascade-down worker: the pulls of templates, exam tasks and oversight publications from
// the upper node, one after the other whatever each one's outcome, every interval (120 s), the
// first after 60 seconds (or one interval, when that is shorter). What a middle node imports is
// passed on to its children by the pulls themselves.
#pragma once

#include <chrono>
#include <memory>

#include "internal/runtime/jobticker/ticker.h"

namespace orvella::nodesync {
class Service;
}

namespace orvella::cascadedownworker {

inline constexpr std::chrono::seconds kDefaultInterval{120};
inline constexpr std::chrono::seconds kFirstDelay{60};

struct Worker {
  nodesync::Service& sync;
  // One run, when the node is linked to an upper node; failures at debug level, counts above 0
  // at info level ("cascade pulled templates", …).
  void Tick() const;
};

std::unique_ptr<jobticker::ThreadTicker> Start(const Worker& worker,
                                               std::chrono::milliseconds interval);

}  // namespace orvella::cascadedownworker
