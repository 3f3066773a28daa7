// The learning states' endpoints (states.cpp).
#pragma once

#include "internal/features/learning/states/states.h"
#include "platform/web/web.h"

namespace orvella::features::learning::states {

struct Handler : StatesDeps {
  // GET /api/v1/org/classes/:id/learning-overview (and under /org/my/classes)
  void GetClassLearningOverview(web::Context& c) const;
  // GET|PUT /api/v1/org/classes/:id/students/:studentId/learning-states (GET under
  // /org/my/classes too)
  void ListStudentLearningStates(web::Context& c) const;
  void UpsertStudentLearningState(web::Context& c) const;
  // POST /api/v1/org/classes/:id/learning-states/batch
  void BatchUpsertLearningStates(web::Context& c) const;
};

}  // namespace orvella::features::learning::states
