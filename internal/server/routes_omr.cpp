// Rows of the answer-card review: the recognition state of an exam task's seats and the
// recognised questions of one seat, for the exam staff.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterOmrReviewRows(middleware::RouteGroups& g, const Module<examhandler::Handler>& h) {
  using H = examhandler::Handler;
  g.exam_staff.GET("/exam-tasks/:id/omr-review", Bind(h, &H::OmrReviewList),
                   "omr review list failed");
  g.exam_staff.GET("/exam-tasks/:id/omr-review/detail", Bind(h, &H::OmrReviewDetail),
                   "omr review detail failed");
}

}  // namespace orvella::server
