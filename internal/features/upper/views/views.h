// What staff of an upper node read of what their children synced: the children, their
// sessions, exam executions and jurisdiction tree, a session's submissions and recordings with
// links to their files; restricted to the children of the user's jurisdiction. Upper mode.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::jurisdiction {
class Trees;
}
namespace orvella::repository {
struct Store;
}
namespace orvella::upload {
class Uploads;
}

namespace orvella::features::upper {

struct ViewsDeps {
  repository::Store& store;
  // Play links of uploaded recordings and submission files (30 minutes).
  const upload::Uploads& upload;
  const jurisdiction::Trees& trees;
};

// Viewers (administrators and viewers): GET /upper/schools, /upper/sessions,
// /upper/exam-executions, /upper/jurisdiction-tree, /upper/sessions/:id/submissions,
// /upper/sessions/:id/recordings.
void RegisterViewsRows(middleware::RouteGroups& g, ViewsDeps deps);

}  // namespace orvella::features::upper
