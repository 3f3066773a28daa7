// The exam slots of a school's task: single slots, generation by the task's schedule policy, the
// bulk deletion, the schedule readiness report and the slot CSV (template, import, export).
#pragma once

#include <cstddef>

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::examplanning {

struct SlotsDeps {
  repository::Store& store;
  std::size_t csv_max_bytes;  // the largest CSV upload of an import (upload.csv_max_bytes)
};

// Exam staff read the readiness report and the slot export, exam managers write slots.
void RegisterSlotsRows(middleware::RouteGroups& g, SlotsDeps deps);

}  // namespace orvella::features::examplanning
