// Rows of automatic paper composition from the question pool (school mode).
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterComposeRows(CommonGroups& /*g*/, SchoolGroups& s, const Routes& r) {
  const auto& h = r.handlers.compose;
  using H = composehandler::Handler;
  s.teachers.POST("/question-banks/auto-compose/preview", Bind(h, &H::Preview), "preview failed");
  s.teachers.POST("/question-banks/auto-compose/validate", Bind(h, &H::Validate),
                  "validate failed");
  s.teachers.POST("/question-banks/auto-compose/generate", Bind(h, &H::Generate),
                  "generate failed");
  s.teachers.POST("/question-banks/:id/auto-compose/regenerate", Bind(h, &H::Regenerate),
                  "regenerate failed");
}

}  // namespace orvella::server
