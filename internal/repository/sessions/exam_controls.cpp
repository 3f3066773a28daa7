#include "internal/repository/sessions/exam_controls.h"

#include "internal/repository/core/errors.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "platform/pg/pg.h"

namespace orvella::repository {

namespace {

bool IsRunningExam(const Session& s) {
  return s.session_type == kSessionExam && s.status == kSessionRunning;
}

}  // namespace

Session PauseExamSession(Store& store, int64_t session_id) {
  const Session s = GetSession(store, session_id);
  if (!IsRunningExam(s)) throw InvalidSessionStatus();
  if (s.paused_at) return s;
  const int64_t remaining = s.RemainingSeconds();
  const uint64_t n = store.pool.Exec(
      "UPDATE sessions SET paused_at = now(), pause_remaining_seconds = $2, updated_at = now()"
      " WHERE id = $1 AND session_type = 'exam' AND status = 'running' AND paused_at IS NULL",
      session_id, remaining);
  Session after = GetSession(store, session_id);
  // Nothing written: another pause came first (the exam is paused), or the exam ended.
  if (n == 0 && !(IsRunningExam(after) && after.paused_at)) throw InvalidSessionStatus();
  return after;
}

Session ResumeExamSession(Store& store, int64_t session_id) {
  const Session s = GetSession(store, session_id);
  if (!IsRunningExam(s) || !s.paused_at) throw InvalidSessionStatus();
  store.pool.Exec(
      "UPDATE sessions SET started_at = started_at + (now() - paused_at), paused_at = NULL,"
      " pause_remaining_seconds = NULL, updated_at = now()"
      " WHERE id = $1 AND session_type = 'exam' AND status = 'running' AND paused_at IS NOT NULL",
      session_id);
  return GetSession(store, session_id);
}

Session ExtendExamSession(Store& store, int64_t session_id, int extra_minutes) {
  if (extra_minutes <= 0) throw InvalidExamExtension();
  const Session s = GetSession(store, session_id);
  if (!IsRunningExam(s)) throw InvalidSessionStatus();
  const uint64_t n = store.pool.Exec(
      "UPDATE sessions SET exam_extended_minutes = exam_extended_minutes + $2, updated_at = now()"
      " WHERE id = $1 AND session_type = 'exam' AND status = 'running'",
      session_id, extra_minutes);
  if (n == 0) throw InvalidSessionStatus();  // the exam ended after the read
  return GetSession(store, session_id);
}

}  // namespace orvella::repository
