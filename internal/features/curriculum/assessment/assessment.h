// The literacy (assessment) dimension catalogue under /api/v1/assessment-dimensions (school
// mode): every signed-in staff user reads it (a student token does not), administrators change
// it.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::curriculum {

struct AssessmentDeps {
  repository::Store& store;
};

// Staff: GET /assessment-dimensions[/:id]. Administrators: POST /assessment-dimensions, PUT and
// DELETE /assessment-dimensions/:id.
void RegisterAssessmentRows(middleware::RouteGroups& g, AssessmentDeps deps);

}  // namespace orvella::features::curriculum
