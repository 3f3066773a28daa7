// A step of a timer action whose failure is dropped: the action goes on with its next step, and
// what the failed step did not do stays as it is. Timer actions run after the request that armed
// them has ended, so nobody is there to be told.
#pragma once

#include <exception>

namespace orvella::examtimer {

template <class F>
bool Quietly(F&& step) {
  try {
    step();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace orvella::examtimer
