#include <cstdint>
#include <memory>

#include "internal/features/sync/registration/handler.h"
#include "internal/features/sync/registration/registration.h"

namespace orvella::features::sync {
namespace {

constexpr uint64_t kRegistrationBodyLimit = 64 * 1024;

}  // namespace

void RegisterRegistrationRows(middleware::RouteGroups& g, RegistrationDeps deps) {
  using H = registration::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.pub.POST("/sync/school-register", Bind(h, &H::RegisterSchool), "register school failed");
  // A registration is a few short texts; nobody is known before it is read.
  g.pub.Body("POST", "/sync/school-register", {.limit = kRegistrationBodyLimit});
}

}  // namespace orvella::features::sync
