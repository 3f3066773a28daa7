// Rows of schedule confirmation and of starting and ending exams: exam staff read the readiness
// and the preview, exam managers confirm, proctor roles start and end tasks (a proctor only his
// own groups' rooms) and open a slot.
#include <memory>

#include "internal/features/examday/confirm/confirm.h"
#include "internal/features/examday/confirm/handler.h"

namespace orvella::features::examday {

void RegisterConfirmRows(middleware::RouteGroups& g, ConfirmDeps deps) {
  using H = confirm::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.exam_staff.GET("/exam-tasks/:id/confirm-readiness", Bind(h, &H::ConfirmReadiness),
                   "confirm readiness failed");
  g.exam_staff.GET("/exam-tasks/:id/confirm-preview", Bind(h, &H::ConfirmPreview),
                   "confirm preview failed");
  g.exam_managers.POST("/exam-tasks/:id/confirm-schedule", Bind(h, &H::ConfirmSchedule),
                       "confirm schedule failed");
  g.proctors.POST("/exam-tasks/:id/start", Bind(h, &H::StartTask), "start failed");
  g.proctors.POST("/exam-tasks/:id/end", Bind(h, &H::EndTask), "end failed");
  g.proctors.POST("/exam-tasks/:id/slots/:slotId/start-exam", Bind(h, &H::StartSlotExam),
                  "start exam failed");
}

}  // namespace orvella::features::examday
