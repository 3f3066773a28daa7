// Reply forms of the class learning records.
#pragma once

#include <nlohmann/json.hpp>

#include "internal/repository/learning/learning_states.h"
#include "internal/repository/learning/rebinding.h"

namespace orvella::repository {

nlohmann::ordered_json ToJSON(const ClassLearningNodeStat& s);
// "weak_nodes" and "nodes" are lists, [] when empty.
nlohmann::ordered_json ToJSON(const ClassLearningOverview& o);
// "student_name", "experiment_name", "match_score" and "title" left out when empty or 0.
nlohmann::ordered_json ToJSON(const BatchRebindPreviewItem& p);
// "evidence_ids" [] when none; "preview" left out when empty.
nlohmann::ordered_json ToJSON(const BatchRebindWeakMatchResult& r);

}  // namespace orvella::repository
