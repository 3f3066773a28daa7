/*
 * Binds the student login to its handler in the public route group.
 */
#include <memory>

#include "internal/features/studentportal/login/handler.h"
#include "internal/features/studentportal/login/login.h"

namespace orvella::features::studentportal {

void RegisterLoginRows(middleware::RouteGroups& g, LoginDeps deps) {
  using H = login::Handler;
  using middleware::Bind;
  // A handler made per request would bring a fresh login_guard each time and lose the counted
  // failures.
  const auto h = std::make_shared<const H>(H{deps});
  g.pub.POST("/student-auth/login", Bind(h, &H::Login), "login failed");
}

}  // namespace orvella::features::studentportal
