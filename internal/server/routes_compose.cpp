// Rows of automatic paper composition from the question pool (school mode).
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterComposeRows(middleware::RouteGroups& g, const Module<composehandler::Handler>& h) {
  using H = composehandler::Handler;
  g.teachers.POST("/question-banks/auto-compose/preview", Bind(h, &H::Preview), "preview failed");
  g.teachers.POST("/question-banks/auto-compose/validate", Bind(h, &H::Validate),
                  "validate failed");
  g.teachers.POST("/question-banks/auto-compose/generate", Bind(h, &H::Generate),
                  "generate failed");
  g.teachers.POST("/question-banks/:id/auto-compose/regenerate", Bind(h, &H::Regenerate),
                  "regenerate failed");
}

}  // namespace orvella::server
