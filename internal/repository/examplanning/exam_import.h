// The outcome of an exam-planning import (candidates, slots, schedules, seat plans): each row is
// handled on its own; a refused row counts as failed and adds one message, "line <n>: <why>".
#pragma once

#include <string>
#include <vector>

namespace orvella::repository {

struct ExamImportResult {
  int imported = 0;
  int failed = 0;
  std::vector<std::string> errors;
};

}  // namespace orvella::repository
