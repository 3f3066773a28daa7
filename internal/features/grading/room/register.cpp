// Rows of the grading room (school mode): a grader opens his room of an exam task; the seats a
// live grader watches are set by the exam administration, never by the grader.
#include <memory>

#include "internal/features/grading/room/handler.h"
#include "internal/features/grading/room/room.h"

namespace orvella::features::grading {

void RegisterRoomRows(middleware::RouteGroups& g, RoomDeps deps) {
  using H = room::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.graders.GET("/exam-tasks/:id/grading-room", Bind(h, &H::GradingRoom), "grading room failed");
  g.graders.PUT("/exam-tasks/:id/grading-seat-watch", Bind(h, &H::SaveGradingSeatWatch),
                "save failed");
}

}  // namespace orvella::features::grading
