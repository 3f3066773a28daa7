/*
 * Binds the three on-demand pulls to the administrators' route group, as POST routes.
 */
#include <memory>

#include "internal/features/sync/pulls/handler.h"
#include "internal/features/sync/pulls/pulls.h"

namespace orvella::features::sync {

void RegisterPullsRows(middleware::RouteGroups& g, PullsDeps deps) {
  using H = pulls::Handler;
  using middleware::Bind;
  // The copied deps hold a reference to the sync service, which must outlive this handler.
  const auto h = std::make_shared<const H>(H{deps});
  g.admin.POST("/sync/pull-exam-tasks", Bind(h, &H::PullExamTasks), "pull failed");
  g.admin.POST("/sync/pull-gov-publications", Bind(h, &H::PullGovPublications), "pull failed");
  g.admin.POST("/sync/pull-org-from-cloud", Bind(h, &H::PullOrgFromCloud), "pull failed");
}

}  // namespace orvella::features::sync
