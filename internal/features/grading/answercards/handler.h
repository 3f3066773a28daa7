// The endpoints of the answer-card review (omr_review.cpp).
#pragma once

#include "internal/features/grading/answercards/answercards.h"
#include "platform/web/web.h"

namespace orvella::features::grading::answercards {

struct Handler : AnswerCardsDeps {
  // GET /exam-tasks/:id/omr-review: the answer-card recognition state of the task's seats.
  void OmrReviewList(web::Context& c) const;
  // GET /exam-tasks/:id/omr-review/detail?session_id=&seat_id=: the recognised questions of one
  // seat of one of the task's sessions (400 "session_id and seat_id required" first; a session
  // not of the task is 404 "not found").
  void OmrReviewDetail(web::Context& c) const;
};

}  // namespace orvella::features::grading::answercards
