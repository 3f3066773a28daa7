/*
 * Puts the carry-over endpoint on the administrators' route group. The handler holds the store by
 * reference, so the store must outlive the routes bound here.
 */
#include <memory>

#include "internal/features/learning/carryover/carryover.h"
#include "internal/features/learning/carryover/handler.h"

namespace orvella::features::learning {

void RegisterCarryOverRows(middleware::RouteGroups& g, CarryOverDeps deps) {
  using H = carryover::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.admin.POST("/semesters/:id/learning-carry-over", Bind(h, &H::CarryOverSemesterLearning),
               "carry over failed");
}

}  // namespace orvella::features::learning
