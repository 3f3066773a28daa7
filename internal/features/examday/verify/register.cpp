// The row of the proctor's confirmation of a seat's candidate.
#include <memory>

#include "internal/features/examday/verify/handler.h"
#include "internal/features/examday/verify/verify.h"

namespace orvella::features::examday {

void RegisterVerifyRows(middleware::RouteGroups& g, VerifyDeps deps) {
  using H = verify::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.proctors.POST("/exam-tasks/:id/sessions/:sessionId/seats/:seatNo/verify-candidate",
                  Bind(h, &H::ProctorVerifyCandidate), "verify failed");
}

}  // namespace orvella::features::examday
