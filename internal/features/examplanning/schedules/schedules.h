// Candidate schedules of a school's exam task: automatic placing, placing by class, grade or a
// batch, clearing, the summary, and the schedule CSV (template, import, export).
#pragma once

#include <cstddef>

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::examplanning {

struct SchedulesDeps {
  repository::Store& store;
  std::size_t csv_max_bytes;  // the largest CSV upload of an import (upload.csv_max_bytes)
};

// Exam staff read the summary and the schedule file, exam managers place candidates into slots,
// clear them and import the file.
void RegisterSchedulesRows(middleware::RouteGroups& g, SchedulesDeps deps);

}  // namespace orvella::features::examplanning
