// Step events a terminal reports on its submission of a running lesson: the answers to a step
// flow quiz (graded and recorded once), a step hint shown or viewed (charged once per step and
// kind) and a demonstration video it played by itself (charged once per video).
//
//   features::lessons::RegisterStepEventsRows(g, {.store = store});
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::lessons {

struct StepEventsDeps {
  repository::Store& store;
};

// The terminal's rows under /device (the usual terminal guard). School mode.
void RegisterStepEventsRows(middleware::RouteGroups& g, StepEventsDeps deps);

}  // namespace orvella::features::lessons
