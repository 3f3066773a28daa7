// The lesson plan section endpoint (plan_nav.cpp).
#pragma once

#include "internal/features/lessons/plansection/plansection.h"
#include "platform/web/web.h"

namespace orvella::features::lessons::plansection {

struct Handler : PlanSectionDeps {
  // POST /api/v1/lessons/:id/lesson-plan-section {"section_order", "action"}
  void SetLessonPlanSection(web::Context& c) const;
};

}  // namespace orvella::features::lessons::plansection
