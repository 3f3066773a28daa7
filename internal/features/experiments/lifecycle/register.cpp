/*
 * Publishes the status and copy endpoints as POST rows, for teachers in one function and for
 * administrators in the other. Each function wraps its deps in one const handler that its five
 * rows share. The handler holds nothing but the references from deps, so requests leave no state
 * behind in it.
 */
#include <memory>

#include "internal/features/experiments/lifecycle/handler.h"
#include "internal/features/experiments/lifecycle/lifecycle.h"

namespace orvella::features::experiments {

void RegisterLifecycleRows(middleware::RouteGroups& g, LifecycleDeps deps) {
  using X = lifecycle::Handler;
  using middleware::Bind;
  // Bind keeps a method pointer together with this shared pointer; the store and media service are
  // referenced, not owned, and must outlive the rows.
  const auto x = std::make_shared<const X>(X{deps});
  g.teachers.POST("/experiments/:id/enable", Bind(x, &X::Enable), "update status failed");
  g.teachers.POST("/experiments/:id/disable", Bind(x, &X::Disable), "update status failed");
  g.teachers.POST("/experiments/:id/revert-draft", Bind(x, &X::RevertToDraft),
                  "update status failed");
  g.teachers.POST("/experiments/:id/clone", Bind(x, &X::Clone), "clone failed");
  g.teachers.POST("/experiments/:id/restore-design", Bind(x, &X::RestoreDesign), "restore failed");
}

void RegisterUpperLifecycleRows(middleware::RouteGroups& g, LifecycleDeps deps) {
  using X = lifecycle::Handler;
  using middleware::Bind;
  const auto x = std::make_shared<const X>(X{deps});
  // Paths and failure texts match the teachers' rows above; a change to one set belongs in the
  // other too.
  g.admin.POST("/experiments/:id/enable", Bind(x, &X::Enable), "update status failed");
  g.admin.POST("/experiments/:id/disable", Bind(x, &X::Disable), "update status failed");
  g.admin.POST("/experiments/:id/revert-draft", Bind(x, &X::RevertToDraft), "update status failed");
  g.admin.POST("/experiments/:id/clone", Bind(x, &X::Clone), "clone failed");
  g.admin.POST("/experiments/:id/restore-design", Bind(x, &X::RestoreDesign), "restore failed");
}

}  // namespace orvella::features::experiments
