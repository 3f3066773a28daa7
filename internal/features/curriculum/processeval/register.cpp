// Rows of the process evaluation dimension catalogue (school mode).
#include <memory>

#include "internal/features/curriculum/processeval/handler.h"
#include "internal/features/curriculum/processeval/processeval.h"

namespace orvella::features::curriculum {

void RegisterProcessEvalRows(middleware::RouteGroups& g, ProcessEvalDeps deps) {
  using H = processeval::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});

  g.staff.GET("/process-eval-dimensions", Bind(h, &H::List), "list failed");
  g.staff.GET("/process-eval-dimensions/:id", Bind(h, &H::Get), "load failed");
  g.admin.POST("/process-eval-dimensions", Bind(h, &H::Create), "save failed");
  // The read before the change answers "load failed"; the write names its own step.
  g.admin.PUT("/process-eval-dimensions/:id", Bind(h, &H::Update), "load failed");
  g.admin.DELETE_("/process-eval-dimensions/:id", Bind(h, &H::Delete), "load failed");
}

}  // namespace orvella::features::curriculum
