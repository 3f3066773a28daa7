// The registration endpoints (registration.h). Registration, the lists and verify ask for no
// credentials; verify reads them itself.
#pragma once

#include <string_view>

#include "internal/features/terminals/registration/registration.h"
#include "platform/web/web.h"

namespace orvella::features::terminals::registration {

struct Handler : RegistrationDeps {
  // ---- Registration lists (lists.cpp)
  // GET /api/v1/device/labs
  void ListLabsForRegister(web::Context& c) const;
  // GET /api/v1/device/labs/:id/seats
  void ListSeatsForRegister(web::Context& c) const;

  // ---- Registration, connect and verify (registration.cpp)
  // POST /api/v1/device/register: at the seat that carries the serial.
  void Register(web::Context& c) const;
  // POST /api/v1/device/register-by-seat: at a room's seat by number, with an optional takeover.
  void RegisterBySeat(web::Context& c) const;
  // POST /api/v1/device/connect: without a seat.
  void Connect(web::Context& c) const;
  // POST /api/v1/device/verify: whether the terminal's credentials pass, as data.
  void Verify(web::Context& c) const;
};

// The school key of the registration and verify replies: "school_name" = the site name, trimmed,
// left out when that is empty.
void AttachSchoolMeta(web::ojson& reply, std::string_view site_name);

}  // namespace orvella::features::terminals::registration
