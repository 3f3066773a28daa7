// The organisation-pull worker of an upper node: 20 seconds after start and then every org pull
// interval (the node setting, read after each run: 60 s at least, 300 s by default) the list of
// children is pulled from the maker's cloud.
#pragma once

#include <chrono>
#include <memory>

#include "internal/runtime/jobticker/ticker.h"

namespace orvella::nodesync {
class Service;
}

namespace orvella::orgpullworker {

inline constexpr std::chrono::seconds kFirstDelay{20};

struct Worker {
  nodesync::Service& sync;
  // One pull; logged as "org pull unchanged (etag)" (debug), "org pull from cloud" (info, with
  // the counts) or, failed, "org pull from cloud" (debug, with the error).
  void Tick() const;
};

// Nothing unless the node is in upper mode.
std::unique_ptr<jobticker::ThreadTicker> Start(const Worker& worker);

}  // namespace orvella::orgpullworker
