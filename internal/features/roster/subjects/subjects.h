// The subject catalogue under /subjects: the enabled list for every signed-in user, the full list
// and the changes for administrators. Subjects are disabled, never deleted.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::roster {

struct SubjectsDeps {
  repository::Store& store;
};

// GET /subjects (signed in); GET /subjects/manage, POST /subjects, PUT|DELETE /subjects/:code and
// POST /subjects/:code/enable (administrators). School mode.
void RegisterSubjectsRows(middleware::RouteGroups& g, SubjectsDeps deps);

}  // namespace orvella::features::roster
