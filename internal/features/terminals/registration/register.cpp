#include <memory>

#include "internal/features/terminals/registration/handler.h"
#include "internal/features/terminals/registration/registration.h"

namespace orvella::features::terminals {

void RegisterRegistrationRows(middleware::RouteGroups& g, RegistrationDeps deps) {
  using H = registration::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  // No credentials asked.
  web::Group& open = g.terminal_open;

  // Registration lists, registration, connect and verify.
  open.GET("/device/labs", Bind(h, &H::ListLabsForRegister), "list labs failed");
  open.GET("/device/labs/:id/seats", Bind(h, &H::ListSeatsForRegister), "list seats failed");
  open.POST("/device/register", Bind(h, &H::Register), "register device failed");
  open.POST("/device/register-by-seat", Bind(h, &H::RegisterBySeat), "register device failed");
  open.POST("/device/connect", Bind(h, &H::Connect), "register device failed");
  open.POST("/device/verify", Bind(h, &H::Verify), "verify failed");
}

}  // namespace orvella::features::terminals
