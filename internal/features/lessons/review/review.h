// The teacher's review of a submission and the review progress of a lesson session.
#pragma once

#include "internal/middleware/route_groups.h"
#include "internal/services/media/uploads/service.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::lessons {

struct ReviewDeps {
  repository::Store& store;
  const upload::Uploads& upload;  // play links of the reviewed submission's files
};

// Lesson reviewers: PUT /submissions/:id/review. Lesson readers: GET /lessons/:id/review-summary.
// School mode.
void RegisterReviewRows(middleware::RouteGroups& g, ReviewDeps deps);

}  // namespace orvella::features::lessons
