// The endpoints of admission modes and school participations (admission.cpp).
#pragma once

#include "internal/features/examday/admission/admission.h"
#include "platform/web/web.h"

namespace orvella::features::examday::admission {

struct Handler : AdmissionDeps {
  // PUT /exam-tasks/:id/admission-mode: 403 when the upper node locked another mode.
  void UpdateAdmissionMode(web::Context& c) const;
  // GET /exam-tasks/:id/school-participations
  void ListSchoolParticipations(web::Context& c) const;
  // POST /exam-tasks/:id/school-participations: storage refusals answer 400 with their texts.
  void UpsertSchoolParticipation(web::Context& c) const;
};

}  // namespace orvella::features::examday::admission
