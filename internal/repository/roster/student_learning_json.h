// The reply forms of a learning state and a learning evidence line, shared by the student portal
// and the staff's class learning views.
#pragma once

#include <nlohmann/json.hpp>

#include "internal/repository/roster/student_learning.h"

namespace orvella::repository {

// Keys in the record's order; "semester_id", "score" and "last_evidence_at" left out when absent,
// "node_title", "unit_title", "textbook_name", "student_name", "student_no" when empty; times
// RFC 3339 to whole seconds.
nlohmann::ordered_json ToJSON(const LearningState& s);
// Absent textbook, semester, node, score and creator left out; a payload that is not an object
// reads {}; "student_name" and "node_title" left out when empty.
nlohmann::ordered_json ToJSON(const LearningEvidence& e);

}  // namespace orvella::repository
