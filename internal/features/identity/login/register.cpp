/*
 * Builds one login handler from the dependencies and binds its methods to the login and
 * own-profile routes.
 */
#include <memory>

#include "internal/features/identity/login/handler.h"
#include "internal/features/identity/login/login.h"

namespace orvella::features::identity {

void RegisterLoginRows(middleware::RouteGroups& g, LoginDeps deps) {
  using H = login::Handler;
  using middleware::Bind;
  // The routes share this one handler; it holds references, so the objects behind deps must
  // outlive it.
  const auto h = std::make_shared<const H>(H{deps});
  g.pub.POST("/auth/login", Bind(h, &H::Login), "record login");
  g.authed.GET("/auth/me", Bind(h, &H::Me));
  // Method and path match the GET row above.
  g.authed.Ahead("GET", "/auth/me", Bind(h, &H::MeAhead));
  g.authed.GET("/auth/me/dashboard", Bind(h, &H::MeDashboard), "load user");
  g.authed.GET("/auth/me/dashboard/experiments/:experimentId", Bind(h, &H::MeExperimentDetail),
               "load failed");
}

}  // namespace orvella::features::identity
