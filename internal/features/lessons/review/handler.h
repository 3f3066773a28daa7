// The submission review endpoints (review.cpp).
#pragma once

#include "internal/features/lessons/review/review.h"
#include "platform/web/web.h"

namespace orvella::features::lessons::review {

struct Handler : ReviewDeps {
  // PUT /api/v1/submissions/:id/review {"score", "review_comment", "rubric_scores"}
  void PutSubmissionReview(web::Context& c) const;
  // GET /api/v1/lessons/:id/review-summary
  void ReviewSummary(web::Context& c) const;
};

}  // namespace orvella::features::lessons::review
