// Rows of the draw desk (the seat draw, the caller's draw posts, a task's slots; draw staff and
// the exam roles) and of the proctor's confirmation of a seat's candidate.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterExamDrawRows(middleware::RouteGroups& g, const Module<examhandler::Handler>& h) {
  using H = examhandler::Handler;
  g.draw_staff.GET("/my-draw-tasks", Bind(h, &H::ListMyDrawTasks), "list failed");
  g.draw_staff.GET("/exam-tasks/:id/slots", Bind(h, &H::ListSlotsForDraw), "list failed");
  g.draw_staff.POST("/exam-tasks/:id/draw-seats", Bind(h, &H::DrawSeats), "draw failed");
  g.proctors.POST("/exam-tasks/:id/sessions/:sessionId/seats/:seatNo/verify-candidate",
                  Bind(h, &H::ProctorVerifyCandidate), "verify failed");
}

}  // namespace orvella::server
