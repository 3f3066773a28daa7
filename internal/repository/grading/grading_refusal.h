// A grading rule refuses the step (a claim on a full round, a mark on a closed assignment, ...);
// the text says which and is shown to users as it stands. Storage failures are never of this
// type.
#pragma once

#include "internal/repository/core/errors.h"

#include <stdexcept>
#include <string>

namespace orvella::repository {

// Bad input by default; a claim refused for the sheet's round or the grader's role is a conflict,
// a random claim that finds nothing not found.
class GradingRefusal : public Refusal {
 public:
  explicit GradingRefusal(const std::string& text, Kind kind = kInvalid) : Refusal(kind, text) {}
};

// A claim of a round place that is taken: the round is full, or the grader already holds one of
// its places. A random claim passes over such a sheet.
class GradingPlaceTaken : public GradingRefusal {
 public:
  explicit GradingPlaceTaken(const std::string& text) : GradingRefusal(text, kConflict) {}
};

}  // namespace orvella::repository
