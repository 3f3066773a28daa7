// Reply forms of the learning dashboard, its suggestions, the overlay and the analytics.
#pragma once

#include <nlohmann/json.hpp>

#include "internal/repository/learning/learning_analytics.h"
#include "internal/repository/learning/learning_dashboard.h"
#include "internal/repository/learning/learning_report.h"

namespace orvella::repository {

nlohmann::ordered_json ToJSON(const SchoolSemesterBrief& s);
nlohmann::ordered_json ToJSON(const LearningDashboardStudentRow& r);
// "node_key", "org_class_id", "textbook_id", "node_type" and "node_id" left out when empty or 0.
nlohmann::ordered_json ToJSON(const LearningSuggestion& s);
// "semester_id" left out when none, "semester_name" when empty; the lists are [] when empty.
nlohmann::ordered_json ToJSON(const LearningDashboardResult& r);
nlohmann::ordered_json ToJSON(const TextbookMasteryNode& n);
nlohmann::ordered_json ToJSON(const LearningClassCompareRow& r);
nlohmann::ordered_json ToJSON(const LearningSemesterTrendRow& r);
nlohmann::ordered_json ToJSON(const LearningAnalytics& a);
// "knowledge_point_id" left out when 0.
nlohmann::ordered_json ToJSON(const NodeExperimentLink& l);

// A JSON list of records with a ToJSON; [] when empty.
template <typename T>
nlohmann::ordered_json LearningList(const std::vector<T>& rows) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const T& row : rows) out.push_back(ToJSON(row));
  return out;
}

// {"items": LearningList(rows)}.
template <typename T>
nlohmann::ordered_json LearningItems(const std::vector<T>& rows) {
  return nlohmann::ordered_json{{"items", LearningList(rows)}};
}

}  // namespace orvella::repository
