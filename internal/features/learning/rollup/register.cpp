/*
 * Mounts the learning rollup and the child pull endpoints in two access layouts. Both public
 * functions pass their choice of groups to one helper, so paths, handlers and failure texts stay
 * the same in either layout.
 */
#include <memory>

#include "internal/features/learning/rollup/handler.h"
#include "internal/features/learning/rollup/rollup.h"

namespace orvella::features::learning {
namespace {

// The rollup for `readers`, a child's dashboard and its probe for `pullers`, the repair for the
// administrators.
void RollupRows(web::Group& readers, web::Group& pullers, web::Group& admin, RollupDeps deps) {
  using H = rollup::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  readers.GET("/org/learning/rollup", Bind(h, &H::GetLearningRollup), "rollup failed");
  pullers.GET("/org/learning/children/:code/dashboard", Bind(h, &H::FetchChildLearningDashboard),
              "pull failed");
  pullers.GET("/org/learning/children/:code/pull-probe", Bind(h, &H::ProbeChildLearningPull),
              "probe failed");
  admin.POST("/org/learning/children/:code/pull-repair", Bind(h, &H::RepairChildLearningPull),
             "repair failed");
}

}  // namespace

// Teaching staff read the rollup, while the dashboard and the probe go to the administrators'
// group. The handlers check no caller themselves, so the group chosen here decides who gets in.
void RegisterRollupRows(middleware::RouteGroups& g, RollupDeps deps) {
  RollupRows(g.teaching_staff, g.admin, g.admin, deps);
}

void RegisterUpperRollupRows(middleware::RouteGroups& g, RollupDeps deps) {
  RollupRows(g.upper_viewers, g.upper_viewers, g.admin, deps);
}

}  // namespace orvella::features::learning
