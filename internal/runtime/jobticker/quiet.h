// A step of a timer action or a worker's tick whose failure is logged and dropped: the action goes
// on with its next step, and what the failed step did not do stays as it is. Timer actions run
// after the request that armed them has ended, so nobody but the log is there to be told.
#pragma once

#include <exception>
#include <source_location>
#include <string>

#include "platform/log/log.h"

namespace orvella::jobticker {

template <class F>
bool Quietly(F&& step, std::source_location loc = std::source_location::current()) {
  try {
    step();
    return true;
  } catch (const std::exception& e) {
    log::Write(log::Level::kWarn, "step skipped", {{"error", std::string(e.what())}}, loc);
    return false;
  }
}

}  // namespace orvella::jobticker
