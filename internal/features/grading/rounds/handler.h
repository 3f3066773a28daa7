// The endpoints of grading settings, rounds, marks and claims (grading.cpp). A manager is a
// caller whose role is "admin" or "exam_staff". Grading refusals answer with their texts as they
// stand; storage failures reach the route's 500 text.
#pragma once

#include "internal/features/grading/rounds/rounds.h"
#include "platform/web/web.h"

namespace orvella::features::grading::rounds {

struct Handler : RoundsDeps {
  // PUT /exam-tasks/:id/grading-config: the task as saved, after the open rounds are resolved
  // again under the new settings.
  void UpdateGradingConfig(web::Context& c) const;
  // POST /exam-tasks/:id/grading/assign-round1 {"assigned": n}: the caller's room group.
  void AssignGradingRound1(web::Context& c) const;
  // POST /grading-assignments/:assignmentId/submit: the assignment as saved.
  void SubmitGradingScore(web::Context& c) const;
  // POST /submissions/:id/grading-claim
  void ClaimGrading(web::Context& c) const;
  // POST /exam-tasks/:id/grading-claim-random
  void ClaimGradingRandom(web::Context& c) const;
  // POST /grading-assignments/:assignmentId/release {"ok": true}
  void ReleaseGrading(web::Context& c) const;
};

}  // namespace orvella::features::grading::rounds
