// A grading rule refuses the step (a claim on a full round, a mark on a closed assignment, ...);
// the text says which and is shown to users as it stands. Storage failures are never of this
// type.
#pragma once

#include <stdexcept>
#include <string>

namespace orvella::repository {

class GradingRefusal : public std::runtime_error {
 public:
  explicit GradingRefusal(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace orvella::repository
