// The endpoints of schedule confirmation (confirm.cpp) and of the task's and a slot's start and
// end (task_sessions.cpp); milestones.h reports what they did.
#pragma once

#include "internal/features/examday/confirm/confirm.h"
#include "internal/services/exams/forms/plan_json.h"  // ToJSON(ExamSlot), ToJSON(ExamTaskDispatchSummary)
#include "platform/web/web.h"

namespace orvella::features::examday::confirm {

using examkit::ToJSON;

struct Handler : ConfirmDeps {
  // GET /exam-tasks/:id/confirm-readiness
  void ConfirmReadiness(web::Context& c) const;
  // GET /exam-tasks/:id/confirm-preview
  void ConfirmPreview(web::Context& c) const;
  // POST /exam-tasks/:id/confirm-schedule: 409 for the status guard and a schedule not ready,
  // 400 for the other refusals; the task's dispatch is recorded after the sessions.
  void ConfirmSchedule(web::Context& c) const;
  // POST /exam-tasks/:id/start
  void StartTask(web::Context& c) const;
  // POST /exam-tasks/:id/end
  void EndTask(web::Context& c) const;
  // POST /exam-tasks/:id/slots/:slotId/start-exam: the slot with its room's session (created,
  // pending, when missing); a proctor opens only their own group's room.
  void StartSlotExam(web::Context& c) const;
};

}  // namespace orvella::features::examday::confirm
