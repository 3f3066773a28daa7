#include <memory>

#include "internal/features/terminals/session/handler.h"
#include "internal/features/terminals/session/session.h"

namespace orvella::features::terminals {

void RegisterSessionRows(middleware::RouteGroups& g, SessionDeps deps) {
  using H = session::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  // The terminal guard runs before the row, in the group's refusal form.
  g.terminal.GET("/device/session", Bind(h, &H::CurrentSession), "lookup session failed");
}

}  // namespace orvella::features::terminals
