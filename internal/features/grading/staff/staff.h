// The grading staff of a school's exam task: the graders' posts per room group, the accounts
// eligible for a post, manual and automatic assignment, a grader's seats and removal.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::grading {

struct StaffDeps {
  repository::Store& store;
};

// Exam staff read the grading staff, exam managers change it.
void RegisterStaffRows(middleware::RouteGroups& g, StaffDeps deps);

}  // namespace orvella::features::grading
