// Rows of the teaching scenario catalogue (school mode).
#include <memory>

#include "internal/features/curriculum/scenarios/handler.h"
#include "internal/features/curriculum/scenarios/scenarios.h"

namespace orvella::features::curriculum {

void RegisterScenariosRows(middleware::RouteGroups& g, ScenariosDeps deps) {
  using H = scenarios::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});

  g.staff.GET("/teaching-scenarios", Bind(h, &H::List), "list failed");
  g.staff.GET("/teaching-scenarios/:id", Bind(h, &H::Get), "load failed");
  g.admin.POST("/teaching-scenarios", Bind(h, &H::Create), "save failed");
  // The read before the change answers "load failed"; the write names its own step.
  g.admin.PUT("/teaching-scenarios/:id", Bind(h, &H::Update), "load failed");
  g.admin.DELETE_("/teaching-scenarios/:id", Bind(h, &H::Delete), "load failed");
}

}  // namespace orvella::features::curriculum
