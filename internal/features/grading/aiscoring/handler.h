// The endpoints of AI scoring (ai_grading.cpp).
#pragma once

#include "internal/features/grading/aiscoring/aiscoring.h"
#include "platform/web/web.h"

namespace orvella::features::grading::aiscoring {

struct Handler : AIScoringDeps {
  // GET /exam-tasks/:id/ai-grading/stats: the task's job counts (all 0 for an unknown task).
  void AIGradingStats(web::Context& c) const;
  // POST /submissions/:id/ai-grading/retry: 503 "ai grading not configured" while off; a
  // submission that is missing or does not qualify 400 with the refusal's text.
  void RetryAIGrading(web::Context& c) const;
};

}  // namespace orvella::features::grading::aiscoring
