// Rows of identity and access: login and own profile, workspace.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterIdentityRows(CommonGroups& g, const Routes& r) {
  const auto& a = r.handlers.auth;
  using A = authhandler::Handler;
  g.pub.POST("/auth/login", Bind(a, &A::Login), "record login");
  g.authed.GET("/auth/me", Bind(a, &A::Me));
  g.authed.Ahead("GET", "/auth/me", Bind(a, &A::MeAhead));
  g.authed.GET("/auth/me/dashboard", Bind(a, &A::MeDashboard), "load user");
  g.authed.GET("/auth/me/dashboard/experiments/:experimentId", Bind(a, &A::MeExperimentDetail),
               "load failed");
  r.handlers.workspace.Register(g.authed);
}

}  // namespace orvella::server
