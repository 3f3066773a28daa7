// Exam-mode controls of the teacher console: pause, resume and extra time of a running exam. The
// timing lives in the session row (exam_controls.h of the sessions store); the terminals learn
// of each change through "session.sync" to the room. Proctors reach start, end and the same
// controls through their own routes, behind a check that they proctor the session's room group.
#include <exception>
#include <string>

#include "internal/lessonhandler/common.h"
#include "internal/lessonhandler/lessonhandler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/examday/proctor_scope.h"
#include "internal/repository/sessions/exam_controls.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::lessonhandler {

using repository::Session;
using detail::FollowUp;

namespace {

constexpr char kInvalidStatusText[] = "invalid session status for operation";

constexpr char kProctorDeniedText[] = "无权操作本场考试：请确认您是本场监考";
constexpr char kProctorNoSessionText[] = "课次不存在或已结束";
constexpr char kProctorCheckFailedText[] = "权限校验失败，请刷新后重试";
constexpr char kProctorVoidedText[] = "该课次已作废重开，不能再进行任何监考操作";

web::ojson ControlReply(const Session& s) {
  web::ojson out = SessionJSON(s);
  out["remaining_seconds"] = s.RemainingSeconds();
  return out;
}

}  // namespace

void Handler::PauseExam(web::Context& c) const { ExamControl(c, "pause"); }
void Handler::ResumeExam(web::Context& c) const { ExamControl(c, "resume"); }

void Handler::ExamControl(web::Context& c, std::string_view action) const {
  const bool resume = action == "resume";
  const int64_t id = web::PathInt(c);
  c.SetFailText("control failed");
  Session s;
  try {
    s = resume ? repository::ResumeExamSession(store, id) : repository::PauseExamSession(store, id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "not found");
  } catch (const repository::InvalidSessionStatus&) {
    throw web::HttpError(409, kInvalidStatusText);
  }

  // The exam timer: re-armed for the remaining time at a resume, stopped at a pause.
  if (resume) {
    FollowUp("timer schedule", id, [&] { exam_timer.Schedule(s); });
  } else {
    FollowUp("timer cancel", id, [&] { exam_timer.Cancel(id); });
  }

  web::ojson reply = ControlReply(s);
  if (resume) {
    try {
      recorder.EnsureSessionRecordings(id);
    } catch (const std::exception& e) {
      reply["recording_warning"] = e.what();
      log::Warn("session recordings failed", {{"session_id", id}, {"error", e.what()}});
    }
  }
  FollowUp("push session.sync", id, [&] { push.SessionSyncToLab(s.lab_id); });
  AppendEventFromRequest(c, id,
                         resume ? repository::session_event::kExamResume
                                : repository::session_event::kExamPause,
                         web::ojson{{"remaining_seconds", reply["remaining_seconds"]}});
  c.JSON(200, reply);
}

void Handler::ExtendExam(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  int extra_minutes = 0;
  web::Binder b(c);
  b.Int("extra_minutes", extra_minutes).Required().Min(1).Max(120);
  if (!b.Ok()) return b.Fail();

  Session s;
  try {
    s = repository::ExtendExamSession(store, id, extra_minutes);
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "not found");
  } catch (const repository::InvalidSessionStatus&) {
    throw web::HttpError(409, kInvalidStatusText);
  } catch (const std::exception& e) {
    throw web::HttpError(400, e.what());
  }

  // A paused exam keeps its timer stopped; the resume arms it with the extended time.
  if (!s.paused_at) {
    FollowUp("timer schedule", id, [&] { exam_timer.Schedule(s); });
  }
  FollowUp("push session.sync", id, [&] { push.SessionSyncToLab(s.lab_id); });
  web::ojson reply = ControlReply(s);
  AppendEventFromRequest(c, id, repository::session_event::kExamExtend,
                         web::ojson{{"extra_minutes", extra_minutes},
                                    {"remaining_seconds", reply["remaining_seconds"]}});
  c.JSON(200, reply);
}

// ---- The proctor's door to the same controls

void Handler::RequireProctorSession(const web::Context& c, int64_t session_id) const {
  const auth::Claims& me = middleware::Caller(c);
  try {
    repository::GetProctorSessionScope(store, me.user_id, me.role, session_id);
  } catch (const repository::PermissionDenied&) {
    throw web::HttpError(403, kProctorDeniedText);
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, kProctorNoSessionText);
  } catch (const pg::PoolBusy&) {
    throw;  // answered 503 "database busy"
  } catch (const std::exception& e) {
    log::Warn("proctor scope check failed",
              {{"session_id", session_id}, {"error", pg::ErrorMessage(e)}});
    throw web::HttpError(500, kProctorCheckFailedText);
  }
  bool voided = false;
  try {
    voided = repository::IsVoidedExamSession(store, session_id);
  } catch (const pg::PoolBusy&) {
    throw;
  } catch (const std::exception& e) {
    log::Warn("proctor voided check failed",
              {{"session_id", session_id}, {"error", pg::ErrorMessage(e)}});
    throw web::HttpError(500, kProctorCheckFailedText);
  }
  if (voided) throw web::HttpError(409, kProctorVoidedText);
}

void Handler::ProctorStart(web::Context& c) const {
  RequireProctorSession(c, web::PathInt(c));
  Start(c);
}
void Handler::ProctorEnd(web::Context& c) const {
  RequireProctorSession(c, web::PathInt(c));
  End(c);
}
void Handler::ProctorPauseExam(web::Context& c) const {
  RequireProctorSession(c, web::PathInt(c));
  PauseExam(c);
}
void Handler::ProctorResumeExam(web::Context& c) const {
  RequireProctorSession(c, web::PathInt(c));
  ResumeExam(c);
}
void Handler::ProctorExtendExam(web::Context& c) const {
  RequireProctorSession(c, web::PathInt(c));
  ExtendExam(c);
}

}  // namespace orvella::lessonhandler
