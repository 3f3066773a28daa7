#include <exception>
#include <optional>

#include "internal/repository/core/errors.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/stepevents/internal.h"
#include "internal/repository/stepevents/step_events.h"
#include "platform/pg/pg.h"

namespace orvella::repository::stepevents {

int64_t RequireLessonExperiment(Store& store, int64_t session_id, const char* exam_text) {
  const Session s = GetSession(store, session_id);
  if (s.session_type == kSessionExam) throw StepEventNotForExams(exam_text);
  if (s.status != kSessionRunning) throw std::runtime_error("session is not running");
  if (!s.experiment_id || *s.experiment_id == 0) {
    throw std::runtime_error("session has no experiment");
  }
  return *s.experiment_id;
}

void UpdateUsageLocked(Store& store, int64_t submission_id, const char* column,
                       const char* total_column,
                       const std::function<std::string(const std::string& raw, double& total)>& change) {
  store.pool.WithTx([&](pg::Work& tx) {
    const pg::Result r = pg::Exec(
        tx, std::string("SELECT ") + column + "::text FROM submissions WHERE id = $1 FOR UPDATE",
        submission_id);
    if (r.empty()) throw std::runtime_error("submission not found");
    const std::string raw = r[0][0].is_null() ? std::string() : r[0][0].as<std::string>();
    double total = 0;
    const std::string next = change(raw, total);
    if (next.empty()) return;
    pg::Exec(tx,
             std::string("UPDATE submissions SET ") + column + " = $2::json, " + total_column +
                 " = $3, updated_at = now() WHERE id = $1",
             submission_id, next, total);
  });
}

void AppendTerminalEvent(Store& store, int64_t session_id, std::string_view type,
                         const experimentflow::Value& payload) {
  try {
    AppendSessionEvent(store, session_id, type, std::nullopt, payload.dump());
  } catch (const std::exception&) {
    // The record stands without its event.
  }
}

}  // namespace orvella::repository::stepevents
