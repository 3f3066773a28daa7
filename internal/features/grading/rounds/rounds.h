// The grading of a school's exam task: its settings, the bulk first round, marks, claims and
// releases of grading work.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::learning {
class Recorder;
}

namespace orvella::features::grading {

struct RoundsDeps {
  repository::Store& store;
  // A final score's write-back to the student's learning record.
  orvella::learning::Recorder& learning;
};

// Exam managers change the settings; graders take and mark work.
void RegisterRoundsRows(middleware::RouteGroups& g, RoundsDeps deps);

}  // namespace orvella::features::grading
