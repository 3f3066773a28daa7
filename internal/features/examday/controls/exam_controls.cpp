// Exam-mode controls: pause, resume and extra time of a running exam. The timing lives in the
// session row (exam_controls.h of the sessions store); the terminals learn of each change
// through "session.sync" to the room.
#include <exception>
#include <string>

#include "internal/features/examday/controls/handler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/sessions/exam_controls.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/sessions/session_json.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::examday::controls {

using lessonkit::AppendEventFromRequest;
using lessonkit::FollowUp;
using repository::Session;

namespace {

constexpr char kInvalidStatusText[] = "invalid session status for operation";

web::ojson ControlReply(const Session& s) {
  web::ojson out = repository::ToJSON(s);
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
      reply["recording_warning"] = pg::ReplyText(e);  // the recorder's failure is the warning
      log::Warn("session recordings failed", {{"session_id", id}, {"error", pg::ErrorMessage(e)}});
    }
  }
  FollowUp("push session.sync", id, [&] { push.SessionSyncToLab(s.lab_id); });
  AppendEventFromRequest(store, c, id,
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
  } catch (const repository::InvalidExamExtension& e) {
    throw web::HttpError(400, e.what());
  }

  // A paused exam keeps its timer stopped; the resume arms it with the extended time.
  if (!s.paused_at) {
    FollowUp("timer schedule", id, [&] { exam_timer.Schedule(s); });
  }
  FollowUp("push session.sync", id, [&] { push.SessionSyncToLab(s.lab_id); });
  web::ojson reply = ControlReply(s);
  AppendEventFromRequest(store, c, id, repository::session_event::kExamExtend,
                         web::ojson{{"extra_minutes", extra_minutes},
                                    {"remaining_seconds", reply["remaining_seconds"]}});
  c.JSON(200, reply);
}

}  // namespace orvella::features::examday::controls
