/*
 * Runs what follows a session's start in the store. StartPending makes the start itself and passes
 * the record it got, or null, to Follow; callers that have already started a session can use
 * Follow alone. Follow works through timer, streams, recordings, push and exam reports in turn,
 * and hands back the stream and recorder failures as text for the caller's reply.
 */
#include "internal/services/exams/sessionlifecycle/start.h"

#include <exception>

#include "internal/repository/examplanning/exam_task_status.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"

namespace orvella::sessionlifecycle {

using lessonkit::FollowUp;

StartedSteps SessionStart::Follow(int64_t id, const repository::Session* s) const {
  StartedSteps out;
  if (s != nullptr) FollowUp("timer schedule", id, [&] { exam_timer.Schedule(*s); });
  // A failure of the streams (the media server down, streams beyond the cap) or of the recorder
  // is the caller's warning; the start stands and the steps after it still run.
  try {
    media.OnSessionStart(id);
  } catch (const std::exception& e) {
    out.media_warning = pg::ReplyText(e);
    log::Warn("session streams failed", {{"session_id", id}, {"error", pg::ErrorMessage(e)}});
  }
  try {
    recorder.EnsureSessionRecordings(id);
  } catch (const std::exception& e) {
    out.recording_warning = pg::ReplyText(e);
    log::Warn("session recordings failed", {{"session_id", id}, {"error", pg::ErrorMessage(e)}});
  }
  if (s != nullptr) FollowUp("push session.start", id, [&] { out.push = push.SessionStarted(*s); });
  // Both steps need nothing but the ID, so they can run without the record, when the session's
  // type is unknown.
  if (s == nullptr || s->session_type == repository::kSessionExam) {
    FollowUp("refresh exam task status", id,
             [&] { repository::RefreshExamTaskStatusBySession(store, id); });
    FollowUp("sync exam progress", id, [&] { sync.NotifySessionExamProgress(id, "examining"); });
  }
  return out;
}

std::optional<repository::Session> SessionStart::StartPending(int64_t id) const {
  std::optional<repository::Session> started;
  try {
    started = repository::StartSessionWithOptions(store, id, false).session;
  } catch (const repository::StartedSessionUnreadable& e) {
    log::Warn("started session could not be read",
              {{"session_id", id}, {"error", pg::ErrorMessage(e)}});
  }
  Follow(id, started ? &*started : nullptr);
  return started;
}

}  // namespace orvella::sessionlifecycle
