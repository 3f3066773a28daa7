// The endpoints of the grading room (grading_room.cpp).
#pragma once

#include "internal/features/grading/room/room.h"
#include "internal/repository/examplanning/exam_task_json.h"  // ToJSON(ExamTask)
#include "internal/services/exams/forms/grading_json.h"       // ToJSON(GradingQueueItem), …
#include "internal/services/exams/forms/plan_json.h"          // ToJSON(ExamGroup)
#include "platform/web/web.h"

namespace orvella::features::grading::room {

struct Handler : RoomDeps {
  // GET /exam-tasks/:id/grading-room: the caller's room of the task; a caller without a
  // grading post 403 "未分配阅卷分组".
  void GradingRoom(web::Context& c) const;
  // PUT /exam-tasks/:id/grading-seat-watch: graders' seats are set by the exam administration
  // only, so this always answers 403.
  void SaveGradingSeatWatch(web::Context& c) const;
};

}  // namespace orvella::features::grading::room
