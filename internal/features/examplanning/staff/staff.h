// The proctors and draw staff of a school's exam task: their posts per room group, the accounts
// eligible for a post, manual and automatic assignment and removal.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::examplanning {

struct StaffDeps {
  repository::Store& store;
};

// Exam staff read the posts and the eligible accounts; exam managers (admin, exam_staff) alone
// change them. A proctor holds a post and never hands one out.
void RegisterStaffRows(middleware::RouteGroups& g, StaffDeps deps);

}  // namespace orvella::features::examplanning
