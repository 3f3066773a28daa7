// The mastery rules' endpoints (mastery_rules.cpp).
#pragma once

#include "internal/features/learning/masteryrules/masteryrules.h"
#include "platform/web/web.h"

namespace orvella::features::learning::masteryrules {

struct Handler : MasteryRulesDeps {
  // GET /api/v1/org/learning/mastery-rules
  void GetLearningMasteryRules(web::Context& c) const;
  // PUT /api/v1/org/learning/mastery-rules
  void SaveLearningMasteryRules(web::Context& c) const;
};

}  // namespace orvella::features::learning::masteryrules
