// Rows of the server core: health, info, the admin app.
#include "internal/adminstatic/adminstatic.h"
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterCoreRows(middleware::RouteGroups& g, const Root& r, const Module<health::Handler>& h,
                      const Module<setup::Handler>& setup) {
  g.engine.GET("/health", Bind(h, &health::Handler::Health));
  // Info reads nothing but the configuration: it answers even while every worker is busy.
  g.engine.Inline("GET", "/api/v1/info", Bind(h, &health::Handler::Info));
  setup::RegisterStatic(g.engine, !r.cfg.server.admin_static.empty());
  adminstatic::Register(g.engine, r.cfg.server.admin_static);
  g.pub.GET("/health", Bind(h, &health::Handler::Health));
  setup::Register(g.pub, setup);
}

}  // namespace orvella::server
