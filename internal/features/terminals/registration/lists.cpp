// The lists a terminal's operator picks a room and a seat from before registering. They ask for
// no credentials, so they show nothing a registration could use: no serial, and not which seats
// are taken.
#include <optional>
#include <vector>

#include "internal/features/terminals/registration/handler.h"
#include "internal/repository/labs/lab.h"
#include "internal/repository/labs/labs_json.h"
#include "internal/repository/labs/seat.h"
#include "pkg/text/text.h"
#include "platform/web/request.h"

namespace orvella::features::terminals::registration {

void Handler::ListLabsForRegister(web::Context& c) const {
  web::ojson items = web::ojson::array();
  for (const repository::Lab& lab : repository::ListLabs(store)) {
    items.push_back(repository::ToJSON(lab));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

void Handler::ListSeatsForRegister(web::Context& c) const {
  const int64_t lab_id = web::PathID(c, {.refusal = "invalid lab id", .above_zero = true});
  c.SetFailText("lookup lab failed");
  try {
    repository::GetLab(store, lab_id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "lab not found");
  }
  c.SetFailText("list seats failed");
  web::ojson items = web::ojson::array();
  for (const repository::Seat& seat : repository::ListSeatsByLab(store, lab_id)) {
    web::ojson j = repository::ToJSON(seat);
    j.erase("device_sn");  // registration by serial trusts the serial: never published
    items.push_back(std::move(j));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

}  // namespace orvella::features::terminals::registration
