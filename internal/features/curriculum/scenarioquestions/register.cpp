// Rows of the scenario question bank (school mode).
#include <memory>

#include "internal/features/curriculum/scenarioquestions/handler.h"
#include "internal/features/curriculum/scenarioquestions/scenarioquestions.h"

namespace orvella::features::curriculum {

void RegisterScenarioQuestionsRows(middleware::RouteGroups& g, ScenarioQuestionsDeps deps) {
  using H = scenarioquestions::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});

  g.staff.GET("/scenario-questions", Bind(h, &H::List), "list failed");
  g.staff.GET("/scenario-questions/:id", Bind(h, &H::Get), "load failed");
  g.staff.POST("/scenario-questions/compose", Bind(h, &H::Compose), "compose failed");
  g.admin.POST("/scenario-questions", Bind(h, &H::Create), "save failed");
  // The read before the change answers "load failed"; the write names its own step.
  g.admin.PUT("/scenario-questions/:id", Bind(h, &H::Update), "load failed");
  g.admin.DELETE_("/scenario-questions/:id", Bind(h, &H::Delete), "load failed");
}

}  // namespace orvella::features::curriculum
