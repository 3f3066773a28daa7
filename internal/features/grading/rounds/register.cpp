// Rows of the grading rounds of exam tasks (school mode): exam managers change the grading
// settings; graders take and mark work, claim and release it.
#include <memory>

#include "internal/features/grading/rounds/handler.h"
#include "internal/features/grading/rounds/rounds.h"

namespace orvella::features::grading {

void RegisterRoundsRows(middleware::RouteGroups& g, RoundsDeps deps) {
  using H = rounds::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.exam_managers.PUT("/exam-tasks/:id/grading-config", Bind(h, &H::UpdateGradingConfig),
                      "update failed");

  g.graders.POST("/exam-tasks/:id/grading/assign-round1", Bind(h, &H::AssignGradingRound1),
                 "assign failed");
  g.graders.POST("/grading-assignments/:assignmentId/submit", Bind(h, &H::SubmitGradingScore),
                 "submit failed");
  g.graders.POST("/submissions/:id/grading-claim", Bind(h, &H::ClaimGrading), "claim failed");
  g.graders.POST("/exam-tasks/:id/grading-claim-random", Bind(h, &H::ClaimGradingRandom),
                 "claim failed");
  g.graders.POST("/grading-assignments/:assignmentId/release", Bind(h, &H::ReleaseGrading),
                 "release failed");
}

}  // namespace orvella::features::grading
