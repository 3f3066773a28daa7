/*
 * Binds the exam control endpoints to two route groups that share one handler: teacher routes call
 * the control methods directly, while proctor routes enter through wrappers that run
 * RequireProctorSession first and then the same method or the session lifecycle.
 */
#include <memory>

#include "internal/features/examday/controls/controls.h"
#include "internal/features/examday/controls/handler.h"

namespace orvella::features::examday {

void RegisterControlsRows(middleware::RouteGroups& g, ControlsDeps deps) {
  using H = controls::Handler;
  using middleware::Bind;
  // The handler's ControlsDeps base holds references, so the services behind deps must outlive the
  // routes.
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& write = g.teachers;

  write.POST("/lessons/:id/pause", Bind(h, &H::PauseExam), "control failed");
  write.POST("/lessons/:id/resume", Bind(h, &H::ResumeExam), "control failed");
  // ExtendExam sets no failure text itself, so this one stands; pause and resume set theirs again
  // in ExamControl.
  write.POST("/lessons/:id/extend", Bind(h, &H::ExtendExam), "extend failed");
  write.POST("/lessons/:id/force-submit", Bind(h, &H::ForceSubmitExam), "force submit failed");

  // The proctor's door to the exam controls, behind the check of the session's room group.
  web::Group& proctor = g.proctors;
  // Proctor rows must bind the Proctor methods: binding PauseExam here, for example, would skip
  // the room group check and the refusal of voided sessions.
  proctor.POST("/proctor/lessons/:id/start", Bind(h, &H::ProctorStart), "start failed");
  proctor.POST("/proctor/lessons/:id/end", Bind(h, &H::ProctorEnd), "end failed");
  proctor.POST("/proctor/lessons/:id/pause", Bind(h, &H::ProctorPauseExam), "control failed");
  proctor.POST("/proctor/lessons/:id/resume", Bind(h, &H::ProctorResumeExam), "control failed");
  proctor.POST("/proctor/lessons/:id/extend", Bind(h, &H::ProctorExtendExam), "extend failed");
  proctor.POST("/proctor/lessons/:id/force-submit", Bind(h, &H::ProctorForceSubmitExam),
               "force submit failed");
  proctor.POST("/proctor/lessons/:id/force-submit-seat", Bind(h, &H::ProctorForceSubmitSeatExam),
               "force submit seat failed");
  proctor.POST("/proctor/lessons/:id/allow-seat-retake", Bind(h, &H::ProctorAllowSeatExamRetake),
               "lookup session failed");
}

}  // namespace orvella::features::examday
