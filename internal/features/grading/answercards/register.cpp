// Rows of the answer-card review: the recognition state of an exam task's seats and the
// recognised questions of one seat, for the exam staff.
#include <memory>

#include "internal/features/grading/answercards/answercards.h"
#include "internal/features/grading/answercards/handler.h"

namespace orvella::features::grading {

void RegisterAnswerCardsRows(middleware::RouteGroups& g, AnswerCardsDeps deps) {
  using H = answercards::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.exam_staff.GET("/exam-tasks/:id/omr-review", Bind(h, &H::OmrReviewList),
                   "omr review list failed");
  g.exam_staff.GET("/exam-tasks/:id/omr-review/detail", Bind(h, &H::OmrReviewDetail),
                   "omr review detail failed");
}

}  // namespace orvella::features::grading
