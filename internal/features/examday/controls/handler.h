// The exam controls' endpoints (exam_controls.cpp, forced_submit.cpp, proctor.cpp).
#pragma once

#include <cstdint>
#include <string_view>

#include "internal/features/examday/controls/controls.h"
#include "platform/web/web.h"

namespace orvella::features::examday::controls {

struct Handler : ControlsDeps {
  // ---- Timing of a running exam (exam_controls.cpp)
  // POST /api/v1/lessons/:id/pause
  void PauseExam(web::Context& c) const;
  // POST /api/v1/lessons/:id/resume
  void ResumeExam(web::Context& c) const;
  // POST /api/v1/lessons/:id/extend {"extra_minutes": 1..120}
  void ExtendExam(web::Context& c) const;

  // ---- Forced submission and seat retake (forced_submit.cpp)
  // POST /api/v1/lessons/:id/force-submit
  void ForceSubmitExam(web::Context& c) const;
  // One seat {"device_id", "seat_no"}; a seat's retake {"device_id", "seat_no", "reason"}. Only
  // reached through the proctor routes below.
  void ForceSubmitSeatExam(web::Context& c) const;
  void AllowSeatExamRetake(web::Context& c) const;

  // ---- The proctor's door (proctor.cpp): the proctor's scope check, then the same endpoint
  // POST /api/v1/proctor/lessons/:id/{start,end}: the session lifecycle's start and end.
  void ProctorStart(web::Context& c) const;
  void ProctorEnd(web::Context& c) const;
  // POST /api/v1/proctor/lessons/:id/{pause,resume,extend}
  void ProctorPauseExam(web::Context& c) const;
  void ProctorResumeExam(web::Context& c) const;
  void ProctorExtendExam(web::Context& c) const;
  // POST /api/v1/proctor/lessons/:id/{force-submit,force-submit-seat,allow-seat-retake}
  void ProctorForceSubmitExam(web::Context& c) const;
  void ProctorForceSubmitSeatExam(web::Context& c) const;
  void ProctorAllowSeatExamRetake(web::Context& c) const;

 private:
  // Pause ("pause") or resume ("resume") of a running exam, with their follow-up steps.
  void ExamControl(web::Context& c, std::string_view action) const;
  // The proctor's scope check of the route's session: the signed-in user proctors the session's
  // room group (or is "admin" or "exam_staff") and the session was not voided by a reopen.
  // Refusals: 403, 404 and 409 with their Chinese texts; a failed check 500 "权限校验失败，请刷新后
  // 重试". The route's 500 text holds again afterwards.
  void RequireProctorSession(web::Context& c) const;
};

}  // namespace orvella::features::examday::controls
