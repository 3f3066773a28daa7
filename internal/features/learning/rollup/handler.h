// The rollup's and the child pull's endpoints (rollup.cpp, child_pull.cpp).
#pragma once

#include "internal/features/learning/rollup/rollup.h"
#include "internal/services/learning/pull/pull.h"
#include "platform/web/web.h"

namespace orvella::features::learning::rollup {

struct Handler : RollupDeps {
  // GET /api/v1/org/learning/rollup
  void GetLearningRollup(web::Context& c) const;
  // GET /api/v1/org/learning/children/:code/dashboard
  void FetchChildLearningDashboard(web::Context& c) const;
  // GET /api/v1/org/learning/children/:code/pull-probe
  void ProbeChildLearningPull(web::Context& c) const;
  // POST /api/v1/org/learning/children/:code/pull-repair
  void RepairChildLearningPull(web::Context& c) const;
};

// The results of the pull, the probe and the repair, keys in the records' order; empty texts, an
// absent dashboard or probe and an HTTP status of 0 are left out.
web::ojson ChildDashboardJSON(const learningpull::ChildLearningProxyResult& r);
web::ojson ChildProbeJSON(const learningpull::ChildLearningAuthProbe& r);
web::ojson ChildRepairJSON(const learningpull::RepairChildPullResult& r);

}  // namespace orvella::features::learning::rollup
