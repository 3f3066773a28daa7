// Rows of the proctor's rooms: the proctor room, the rooms a proctor may open for a slot, the
// reopen of a room's exam and the proctor's own proctored groups and slots, for the proctor
// roles.
#include <memory>

#include "internal/features/examday/proctorroom/handler.h"
#include "internal/features/examday/proctorroom/proctorroom.h"

namespace orvella::features::examday {

void RegisterProctorRoomRows(middleware::RouteGroups& g, ProctorRoomDeps deps) {
  using H = proctorroom::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.proctors.GET("/exam-tasks/:id/proctor-room", Bind(h, &H::ProctorRoom), "proctor room failed");
  g.proctors.GET("/exam-tasks/:id/proctor-venues", Bind(h, &H::ListProctorVenues),
                 "list venues failed");
  g.proctors.POST("/exam-tasks/:id/slots/:slotId/reopen-exam", Bind(h, &H::ReopenSlotExam),
                  "reopen failed");
  g.proctors.GET("/my-proctor-tasks", Bind(h, &H::ListMyProctorTasks), "list failed");
  g.proctors.GET("/my-proctor-slots", Bind(h, &H::ListMyProctorSlots), "list failed");
}

}  // namespace orvella::features::examday
