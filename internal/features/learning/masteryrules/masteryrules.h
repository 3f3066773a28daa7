// The mastery rules that decide a learning state from a score: read by teachers, saved by
// administrators.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::learning {

struct MasteryRulesDeps {
  repository::Store& store;
};

// GET /org/learning/mastery-rules (admin and teacher), PUT (administrators). School mode.
void RegisterMasteryRulesRows(middleware::RouteGroups& g, MasteryRulesDeps deps);

}  // namespace orvella::features::learning
