// Reply forms of the grading records, shared by every view that shows them; keys in the
// records' order, optional keys left out as noted, times RFC 3339 with fractions.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace orvella::repository {

struct GradingAssignment;
struct GradingAlert;

// score, rubric_scores, submitted_at and reviewer_name left out when unset or empty.
nlohmann::ordered_json ToJSON(const GradingAssignment& a);
nlohmann::ordered_json ToJSON(const GradingAlert& a);
// total_score, rubric_scores, step_scores, markdown_report, raw_result, elapsed_sec and
// model_version left out when unset or empty.

}  // namespace orvella::repository
