// The seat plans of a school's room groups (the seats, their papers and candidates' places) and
// the task's seat-plan CSV (template, import, export).
#pragma once

#include <cstddef>

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::examplanning {

struct SeatPlansDeps {
  repository::Store& store;
  std::size_t csv_max_bytes;  // the largest CSV upload of an import (upload.csv_max_bytes)
};

// Exam staff read the plans and the export, exam managers change plans and import.
void RegisterSeatPlansRows(middleware::RouteGroups& g, SeatPlansDeps deps);

}  // namespace orvella::features::examplanning
