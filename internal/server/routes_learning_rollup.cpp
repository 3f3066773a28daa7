// Rows of the learning rollup and of the pull of a child's learning dashboard with its probe and
// repair.
#include "internal/server/routes.h"

namespace orvella::server {

// Registers the learning rollup and the pulls from a child node, in one form with teaching staff
// and administrators and in another for upper viewers. Both forms bind the same four paths to the
// same methods and differ in the groups that may call them. The rollup comes from the general
// handler, the child rows from the separate pull handler.
void RegisterLearningRollupRows(middleware::RouteGroups& g, const Module<orghandler::Handler>& h,
                                const Module<orghandler::LearningPullHandler>& pull) {
  using P = orghandler::LearningPullHandler;
  g.teaching_staff.GET("/org/learning/rollup", Bind(h, &orghandler::Handler::GetLearningRollup),
                       "rollup failed");
  web::Group& a = g.admin;
  a.GET("/org/learning/children/:code/dashboard", Bind(pull, &P::FetchChildLearningDashboard),
        "pull failed");
  a.GET("/org/learning/children/:code/pull-probe", Bind(pull, &P::ProbeChildLearningPull),
        "probe failed");
  a.POST("/org/learning/children/:code/pull-repair", Bind(pull, &P::RepairChildLearningPull),
         "repair failed");
}

// Here the rollup, the child dashboard and the probe are all open to upper viewers; in the form
// above the two child reads are for administrators.
void RegisterUpperLearningRollupRows(middleware::RouteGroups& g,
                                     const Module<orghandler::Handler>& h,
                                     const Module<orghandler::LearningPullHandler>& pull) {
  using P = orghandler::LearningPullHandler;
  web::Group& v = g.upper_viewers;
  v.GET("/org/learning/rollup", Bind(h, &orghandler::Handler::GetLearningRollup),
        "rollup failed");
  v.GET("/org/learning/children/:code/dashboard", Bind(pull, &P::FetchChildLearningDashboard),
        "pull failed");
  v.GET("/org/learning/children/:code/pull-probe", Bind(pull, &P::ProbeChildLearningPull),
        "probe failed");
  // The repair stays with administrators, so a viewer may probe a child but not repair it.
  g.admin.POST("/org/learning/children/:code/pull-repair",
               Bind(pull, &P::RepairChildLearningPull), "repair failed");
}

}  // namespace orvella::server
