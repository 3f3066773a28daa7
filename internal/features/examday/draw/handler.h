// The endpoints of the draw desk (draw.cpp).
#pragma once

#include "internal/features/examday/draw/draw.h"
#include "internal/services/exams/forms/plan_json.h"  // ToJSON(ExamSlot)
#include "platform/web/web.h"

namespace orvella::features::examday::draw {

using examkit::ToJSON;

struct Handler : DrawDeps {
  // POST /exam-tasks/:id/draw-seats?reshuffle=1|true&group_id=: draw staff draw only the groups
  // they hold a post for (403 "未分配抽签分组", "只能对本组执行抽签").
  void DrawSeats(web::Context& c) const;
  // GET /my-draw-tasks: the caller's own draw posts, paged.
  void ListMyDrawTasks(web::Context& c) const;
  // GET /exam-tasks/:id/slots: draw staff need a post for the task (403 "未分配该考务抽签岗位").
  void ListSlotsForDraw(web::Context& c) const;
};

}  // namespace orvella::features::examday::draw
