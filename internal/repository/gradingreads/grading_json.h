// Reply forms of the grading records, shared by every view that shows them; keys in the
// records' order, optional keys left out as noted, times RFC 3339 with fractions.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace orvella::repository {

struct GradingAssignment;
struct GradingAlert;
struct AIGradingResult;

// score, rubric_scores, submitted_at and reviewer_name left out when unset or empty.
nlohmann::ordered_json ToJSON(const GradingAssignment& a);
nlohmann::ordered_json ToJSON(const GradingAlert& a);
// total_score, rubric_scores, step_scores, markdown_report, raw_result, elapsed_sec and
// model_version left out when unset or empty.
nlohmann::ordered_json ToJSON(const AIGradingResult& r);

// A stored JSON document as a value (key order kept); null when it is not JSON.
nlohmann::ordered_json StoredGradingJSON(const std::string& raw);

}  // namespace orvella::repository
