// The learning rollup (per active child the figures it last reported, or the node's own) and the
// pull of one child's learning dashboard with its probe and its repair, through the learning
// pull service.
#pragma once

#include "internal/middleware/route_groups.h"
#include "internal/services/learning/pull/pull.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::learning {

struct RollupDeps {
  repository::Store& store;
  const learningpull::Service& pull;  // the child's dashboard, probe and token repair
};

// GET /org/learning/rollup (admin and teacher); GET /org/learning/children/:code/dashboard and
// …/pull-probe, POST …/pull-repair (administrators). School mode.
void RegisterRollupRows(middleware::RouteGroups& g, RollupDeps deps);
// GET /org/learning/rollup, /org/learning/children/:code/dashboard and …/pull-probe (admin and
// viewer); POST …/pull-repair (administrators). Upper mode.
void RegisterUpperRollupRows(middleware::RouteGroups& g, RollupDeps deps);

}  // namespace orvella::features::learning
