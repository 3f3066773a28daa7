/*
 * Writes a step marker through an explicit field list, and ordered_json keeps the keys in the
 * order written here, so reordering the list changes the reply text.
 */
#include "internal/repository/roster/step_marker_json.h"

#include "internal/repository/roster/student_learning.h"

namespace orvella::repository {

nlohmann::ordered_json ToJSON(const StepMarker& m) {
  return nlohmann::ordered_json{{"id", m.id},
                                {"submission_id", m.submission_id},
                                {"step_order", m.step_order},
                                {"step_title", m.step_title},
                                {"start_ms", m.start_ms},
                                {"end_ms", m.end_ms}};
}

}  // namespace orvella::repository
