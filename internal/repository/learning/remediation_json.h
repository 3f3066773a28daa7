// Reply forms of remediation: a node's linked experiments and the assignment's outcome.
#pragma once

#include "internal/repository/learning/learning_dashboard_json.h"  // ToJSON(NodeExperimentLink)

#include <nlohmann/json.hpp>

#include "internal/repository/learning/remediation.h"

namespace orvella::repository {

// "knowledge_point_id" left out when 0.
// Keys in the record's order; the ids, texts and flags after "quiz_published" left out when 0,
// empty or false.
nlohmann::ordered_json ToJSON(const AssignRemediationResult& r);

}  // namespace orvella::repository
