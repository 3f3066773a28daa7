// Rows of the draw desk (the seat draw, the caller's draw posts, a task's slots; draw staff and
// the exam roles).
#include <memory>

#include "internal/features/examday/draw/draw.h"
#include "internal/features/examday/draw/handler.h"

namespace orvella::features::examday {

void RegisterDrawRows(middleware::RouteGroups& g, DrawDeps deps) {
  using H = draw::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.draw_staff.GET("/my-draw-tasks", Bind(h, &H::ListMyDrawTasks), "list failed");
  g.draw_staff.GET("/exam-tasks/:id/slots", Bind(h, &H::ListSlotsForDraw), "list failed");
  g.draw_staff.POST("/exam-tasks/:id/draw-seats", Bind(h, &H::DrawSeats), "draw failed");
}

}  // namespace orvella::features::examday
