// Rows of automatic paper composition from the question pool (school mode).
#include <memory>

#include "internal/features/questionbanks/compose/compose.h"
#include "internal/features/questionbanks/compose/handler.h"

namespace orvella::features::questionbanks {

void RegisterComposeRows(middleware::RouteGroups& g, ComposeDeps deps) {
  using H = compose::Handler;
  using middleware::Bind;
  // One const handler serves all four rows through a shared pointer. It holds only a reference to
  // the store, so the store has to outlive the routes.
  const auto h = std::make_shared<const H>(H{deps});

  g.teachers.POST("/question-banks/auto-compose/preview", Bind(h, &H::Preview), "preview failed");
  g.teachers.POST("/question-banks/auto-compose/validate", Bind(h, &H::Validate),
                  "validate failed");
  g.teachers.POST("/question-banks/auto-compose/generate", Bind(h, &H::Generate),
                  "generate failed");
  // The :id segment is the paper's ID that Regenerate takes from the path; the other three rows
  // have none.
  g.teachers.POST("/question-banks/:id/auto-compose/regenerate", Bind(h, &H::Regenerate),
                  "regenerate failed");
}

}  // namespace orvella::features::questionbanks
