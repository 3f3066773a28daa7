// The endpoints of hand raises and flowers, on one record made once by RegisterInteractionRows.
#pragma once

#include "internal/features/classroom/interaction/interaction.h"
#include "platform/web/web.h"

namespace orvella::features::classroom::interaction {

struct Handler : InteractionDeps {
  // ---- Teacher (teacher.cpp)
  // GET /api/v1/lessons/:id/hand-raises
  void ListHandRaises(web::Context& c) const;
  // POST /api/v1/lessons/:id/hand-raises/:interactionId/handle {"action"}
  void ResolveHandRaise(web::Context& c) const;
  // GET /api/v1/lessons/:id/flowers
  void ListFlowers(web::Context& c) const;
  // POST /api/v1/lessons/:id/flowers {"seat_no", "delta", "comment"}
  void AwardFlower(web::Context& c) const;

  // ---- Terminal (terminal.cpp), usual refusal form
  // POST /api/v1/device/hand-raise {"action": "raise" | "cancel"}
  void HandRaise(web::Context& c) const;
  // GET /api/v1/device/hand-raise/status
  void HandRaiseStatus(web::Context& c) const;
};

}  // namespace orvella::features::classroom::interaction
