/*
 * Ties the upper view paths to one shared Handler, all in the upper_viewers group.
 */
#include <memory>

#include "internal/features/upper/views/handler.h"
#include "internal/features/upper/views/views.h"

namespace orvella::features::upper {

void RegisterViewsRows(middleware::RouteGroups& g, ViewsDeps deps) {
  using H = views::Handler;
  using middleware::Bind;
  // The handler copies deps, whose members are references, so the store, upload service and trees
  // must outlive the routes.
  const auto h = std::make_shared<const H>(H{deps});
  auto& v = g.upper_viewers;
  v.GET("/upper/schools", Bind(h, &H::ListSchools), "list failed");
  v.GET("/upper/sessions", Bind(h, &H::ListSessions), "list failed");
  v.GET("/upper/exam-executions", Bind(h, &H::ListExamExecutions), "list failed");
  v.GET("/upper/jurisdiction-tree", Bind(h, &H::ListJurisdictionTree), "list failed");
  // SessionOfPath changes this fail text while it looks the session up.
  v.GET("/upper/sessions/:id/submissions", Bind(h, &H::ListSessionSubmissions), "list failed");
  v.GET("/upper/sessions/:id/recordings", Bind(h, &H::ListSessionRecordings), "list failed");
}

}  // namespace orvella::features::upper
