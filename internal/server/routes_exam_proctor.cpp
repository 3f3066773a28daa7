// Rows of the proctor's rooms: the proctor room, the rooms a proctor may open for a slot and the
// reopen of a room's exam, for the proctor roles.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterExamProctorRows(middleware::RouteGroups& g, const Module<examhandler::Handler>& h) {
  using H = examhandler::Handler;
  g.proctors.GET("/exam-tasks/:id/proctor-room", Bind(h, &H::ProctorRoom), "proctor room failed");
  g.proctors.GET("/exam-tasks/:id/proctor-venues", Bind(h, &H::ListProctorVenues),
                 "list venues failed");
  g.proctors.POST("/exam-tasks/:id/slots/:slotId/reopen-exam", Bind(h, &H::ReopenSlotExam),
                  "reopen failed");
}

}  // namespace orvella::server
