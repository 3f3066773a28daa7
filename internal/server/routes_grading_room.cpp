// Rows of the grading room (school mode): a grader opens his room of an exam task; the seats a
// live grader watches are set by the exam administration, never by the grader.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterGradingRoomRows(middleware::RouteGroups& g,
                             const Module<examhandler::GradingHandler>& h) {
  using H = examhandler::GradingHandler;
  g.graders.GET("/exam-tasks/:id/grading-room", Bind(h, &H::GradingRoom), "grading room failed");
  g.graders.PUT("/exam-tasks/:id/grading-seat-watch", Bind(h, &H::SaveGradingSeatWatch),
                "save failed");
}

}  // namespace orvella::server
