// The endpoint of a proctor's candidate confirmation (verify.cpp).
#pragma once

#include "internal/features/examday/verify/verify.h"
#include "platform/web/web.h"

namespace orvella::features::examday::verify {

struct Handler : VerifyDeps {
  // POST /exam-tasks/:id/sessions/:sessionId/seats/:seatNo/verify-candidate: proctors of the
  // session's room group only, whatever their role.
  void ProctorVerifyCandidate(web::Context& c) const;
};

}  // namespace orvella::features::examday::verify
