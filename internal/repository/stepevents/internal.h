// Shared steps of the step-event operations (not part of the store's interface).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "internal/repository/core/store.h"
#include "internal/repository/sessions/session.h"
#include "pkg/experimentflow/experimentflow.h"

namespace orvella::repository::stepevents {

// The session of a step event: refuses an exam session (StepEventNotForExams with `exam_text`),
// one not running and one without an experiment; returns the experiment's ID.
int64_t RequireLessonExperiment(Store& store, int64_t session_id, const char* exam_text);

// Appends a terminal event without actor; a failure is ignored.
void AppendTerminalEvent(Store& store, int64_t session_id, std::string_view type,
                         const experimentflow::Value& payload);

}  // namespace orvella::repository::stepevents
