#include <memory>

#include "internal/features/sync/registration/handler.h"
#include "internal/features/sync/registration/registration.h"
#include "internal/synckit/synckit.h"

namespace orvella::features::sync {

void RegisterRegistrationRows(middleware::RouteGroups& g, RegistrationDeps deps) {
  using H = registration::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.pub.POST("/sync/school-register", Bind(h, &H::RegisterSchool), "register school failed");
  g.pub.Body("POST", "/sync/school-register", {.limit = synckit::kSyncBodyLimit});
}

}  // namespace orvella::features::sync
