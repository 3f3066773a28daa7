// Answers a fixed intent of the catalogue with a table read through the other subsystems' data
// services: school statistics, semesters, organisation scale and grade summary, exam analytics
// and score reports (with fallbacks over nl_exam_scores), grading progress.
#pragma once

#include <stdexcept>
#include <string>

#include "internal/repository/core/store.h"
#include "internal/services/ai/nlquery/ollama.h"
#include "internal/services/ai/nlquery/records.h"

namespace orvella::nlquery {

// A failure the executor names itself ("unknown intent \"x\"", "school stats not available in
// upper mode", ...); the data services' errors pass through as they come.
class IntentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Two decimals, halves rounded up.
double Round2(double x);

struct IntentExecutor {
  repository::Store& store;
  std::string mode;  // "school" or "upper"

  // `caller` scopes the organisation grade summary (its user ID and role).
  Result Execute(const IntentParams* p, const QueryInput& caller) const;
};

}  // namespace orvella::nlquery
