// The proctor's door to the exam controls: start, end, pause, resume, extra time, the forced
// hand-in of the exam and of a seat, and a seat's retake, each behind the check that the caller
// proctors the session's room group. Start and end are the session lifecycle's, as the teacher
// console runs them.
#include <string>

#include "internal/features/examday/controls/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/examday/proctor_scope.h"
#include "internal/services/exams/sessionlifecycle/lifecycle.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::examday::controls {

namespace {

constexpr char kProctorDeniedText[] = "无权操作本场考试：请确认您是本场监考";
constexpr char kProctorNoSessionText[] = "课次不存在或已结束";
constexpr char kProctorCheckFailedText[] = "权限校验失败，请刷新后重试";
constexpr char kProctorVoidedText[] = "该课次已作废重开，不能再进行任何监考操作";

}  // namespace

void Handler::RequireProctorSession(web::Context& c) const {
  const int64_t session_id = web::PathInt(c);
  const auth::Claims& me = middleware::Caller(c);
  const std::string route_text = c.FailText();
  c.SetFailText(kProctorCheckFailedText);
  try {
    repository::GetProctorSessionScope(store, me.user_id, me.role, session_id);
  } catch (const repository::PermissionDenied&) {
    throw web::HttpError(403, kProctorDeniedText);
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, kProctorNoSessionText);
  }
  bool voided = false;
  try {
    voided = repository::IsVoidedExamSession(store, session_id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(500, kProctorCheckFailedText);  // deleted since the scope check
  }
  if (voided) throw web::HttpError(409, kProctorVoidedText);
  c.SetFailText(route_text);
}

void Handler::ProctorStart(web::Context& c) const {
  RequireProctorSession(c);
  sessionlifecycle::LifecycleOf(*this).Start(c);
}
void Handler::ProctorEnd(web::Context& c) const {
  RequireProctorSession(c);
  sessionlifecycle::LifecycleOf(*this).End(c);
}
void Handler::ProctorPauseExam(web::Context& c) const {
  RequireProctorSession(c);
  PauseExam(c);
}
void Handler::ProctorResumeExam(web::Context& c) const {
  RequireProctorSession(c);
  ResumeExam(c);
}
void Handler::ProctorExtendExam(web::Context& c) const {
  RequireProctorSession(c);
  ExtendExam(c);
}
void Handler::ProctorForceSubmitExam(web::Context& c) const {
  RequireProctorSession(c);
  ForceSubmitExam(c);
}
void Handler::ProctorForceSubmitSeatExam(web::Context& c) const {
  RequireProctorSession(c);
  ForceSubmitSeatExam(c);
}
void Handler::ProctorAllowSeatExamRetake(web::Context& c) const {
  RequireProctorSession(c);
  AllowSeatExamRetake(c);
}

}  // namespace orvella::features::examday::controls
