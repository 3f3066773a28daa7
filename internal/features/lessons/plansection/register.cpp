/*
 * Mounts plan navigation for teachers on a shared const handler.
 */
#include <memory>

#include "internal/features/lessons/plansection/handler.h"
#include "internal/features/lessons/plansection/plansection.h"

namespace orvella::features::lessons {

void RegisterPlanSectionRows(middleware::RouteGroups& g, PlanSectionDeps deps) {
  using H = plansection::Handler;
  using middleware::Bind;
  // The dependencies are references, so the services behind them must outlive this handler.
  const auto h = std::make_shared<const H>(H{deps});
  g.teachers.POST("/lessons/:id/lesson-plan-section", Bind(h, &H::SetLessonPlanSection),
                  "get session failed");
}

}  // namespace orvella::features::lessons
