// Rows of the literacy (assessment) dimension catalogue (school mode).
#include <memory>

#include "internal/features/curriculum/assessment/assessment.h"
#include "internal/features/curriculum/assessment/handler.h"

namespace orvella::features::curriculum {

void RegisterAssessmentRows(middleware::RouteGroups& g, AssessmentDeps deps) {
  using H = assessment::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});

  g.staff.GET("/assessment-dimensions", Bind(h, &H::List), "list failed");
  g.staff.GET("/assessment-dimensions/:id", Bind(h, &H::Get), "load failed");
  g.admin.POST("/assessment-dimensions", Bind(h, &H::Create), "save failed");
  // The read before the change answers "load failed"; the write names its own step.
  g.admin.PUT("/assessment-dimensions/:id", Bind(h, &H::Update), "load failed");
  g.admin.DELETE_("/assessment-dimensions/:id", Bind(h, &H::Delete), "load failed");
}

}  // namespace orvella::features::curriculum
