// A step of a timer action or a worker's tick whose failure is dropped: the action goes on with
// its next step, and what the failed step did not do stays as it is. Timer actions run after the
// request that armed them has ended, so nobody is there to be told.
#pragma once

#include <exception>

namespace orvella::jobticker {

template <class F>
bool Quietly(F&& step) {
  try {
    step();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace orvella::jobticker
