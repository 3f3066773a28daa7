/*
 * Mounts the review write for lesson reviewers and the progress summary for lesson readers on one
 * shared const handler, which keeps references, so the store and the upload service must outlive
 * the routes.
 */
#include <memory>

#include "internal/features/lessons/review/handler.h"
#include "internal/features/lessons/review/review.h"

namespace orvella::features::lessons {

void RegisterReviewRows(middleware::RouteGroups& g, ReviewDeps deps) {
  using H = review::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.lesson_reviewers.PUT("/submissions/:id/review", Bind(h, &H::PutSubmissionReview),
                         "review failed");
  g.lesson_readers.GET("/lessons/:id/review-summary", Bind(h, &H::ReviewSummary), "summary failed");
}

}  // namespace orvella::features::lessons
