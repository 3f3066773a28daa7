/*
 * Binds reading the mastery rules to teaching staff and saving them to administrators, on the same
 * path and one shared handler; the method alone decides which group's access applies.
 */
#include <memory>

#include "internal/features/learning/masteryrules/handler.h"
#include "internal/features/learning/masteryrules/masteryrules.h"

namespace orvella::features::learning {

void RegisterMasteryRulesRows(middleware::RouteGroups& g, MasteryRulesDeps deps) {
  using H = masteryrules::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.teaching_staff.GET("/org/learning/mastery-rules", Bind(h, &H::GetLearningMasteryRules),
                       "read failed");
  g.admin.PUT("/org/learning/mastery-rules", Bind(h, &H::SaveLearningMasteryRules), "save failed");
}

}  // namespace orvella::features::learning
