/*
 * Checks a session before a step event is recorded and appends the session event afterwards. The
 * recorders call RequireLessonExperiment before they create a submission, and AppendTerminalEvent
 * only once the usage is stored.
 */
#include <exception>
#include <optional>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/stepevents/internal.h"
#include "internal/repository/stepevents/step_events.h"
#include "platform/pg/pg.h"

namespace orvella::repository::stepevents {

int64_t RequireLessonExperiment(Store& store, int64_t session_id, const char* exam_text) {
  const Session s = GetSession(store, session_id);
  // The exam check comes first, so an exam session that is no longer running still gets the exam
  // refusal.
  if (s.session_type == kSessionExam) throw StepEventNotForExams(exam_text);
  if (s.status != kSessionRunning) throw std::runtime_error("session is not running");
  // A stored ID of 0 counts as no experiment, just like NULL.
  if (!s.experiment_id || *s.experiment_id == 0) {
    throw std::runtime_error("session has no experiment");
  }
  return *s.experiment_id;
}

void AppendTerminalEvent(Store& store, int64_t session_id, std::string_view type,
                         const experimentflow::Value& payload) {
  try {
    AppendSessionEvent(store, session_id, type, std::nullopt, payload.dump());
  } catch (const std::exception& e) {
    SkipStep("append terminal event", e, {{"session_id", session_id}});
    // The record stands without its event.
  }
}

}  // namespace orvella::repository::stepevents
