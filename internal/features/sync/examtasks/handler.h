// The exam-task downlink's node-facing endpoints (handler.cpp).
#pragma once

#include "internal/features/sync/examtasks/examtasks.h"
#include "platform/web/web.h"

namespace orvella::features::sync::examtasks {

struct Handler : ExamTasksDeps {
  // GET /api/v1/sync/exam-tasks/pending
  void ListPendingExamTasks(web::Context& c) const;
  // POST /api/v1/sync/exam-tasks/ack
  void AckExamTasks(web::Context& c) const;
};

}  // namespace orvella::features::sync::examtasks
