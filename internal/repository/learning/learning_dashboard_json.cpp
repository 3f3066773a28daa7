/*
 * Turns the dashboard, suggestion, overlay, comparison, trend and experiment link records into
 * reply objects. The ordered JSON type keeps keys in insertion order, so the order of the
 * initialisers and assignments below is the key order clients receive. Nested lists go through
 * LearningList, which calls the ToJSON overload of each element, so a new record type needs such
 * an overload before it can be listed.
 */
#include "internal/repository/learning/learning_dashboard_json.h"

#include "internal/repository/learning/learning_json.h"

namespace orvella::repository {

using ojson = nlohmann::ordered_json;

ojson ToJSON(const SchoolSemesterBrief& s) {
  // Each inner pair starts with a string, which is what makes the library build an object here and
  // not an array.
  return ojson{{"id", s.id}, {"name", s.name}, {"is_current", s.is_current}};
}

ojson ToJSON(const LearningDashboardStudentRow& r) {
  return ojson{{"org_student_id", r.org_student_id},
               {"org_class_id", r.org_class_id},
               {"student_name", r.student_name},
               {"student_no", r.student_no},
               {"class_name", r.class_name},
               {"grade", r.grade},
               {"mastered", r.mastered},
               {"practiced", r.practiced},
               {"learning", r.learning},
               {"remedial", r.remedial},
               {"not_started", r.not_started},
               {"coverage_rate", r.coverage_rate},
               {"mastery_rate", r.mastery_rate}};
}

ojson ToJSON(const LearningSuggestion& s) {
  ojson out{{"level", s.level}, {"title", s.title}, {"detail", s.detail}, {"action", s.action}};
  // Each field is tested on its own: a suggestion with textbook 9 and no node keeps "textbook_id"
  // and drops the three node keys.
  if (!s.node_key.empty()) out["node_key"] = s.node_key;
  if (s.org_class_id != 0) out["org_class_id"] = s.org_class_id;
  if (s.textbook_id != 0) out["textbook_id"] = s.textbook_id;
  if (!s.node_type.empty()) out["node_type"] = s.node_type;
  if (s.node_id != 0) out["node_id"] = s.node_id;
  return out;
}

ojson ToJSON(const LearningDashboardResult& r) {
  ojson out = ojson::object();
  // Tests whether an ID is present, not its value, while the name goes by its text; a semester
  // whose name could not be read still sends its ID.
  if (r.semester_id) out["semester_id"] = *r.semester_id;
  if (!r.semester_name.empty()) out["semester_name"] = r.semester_name;
  out["student_count"] = r.student_count;
  out["class_count"] = r.class_count;
  out["node_cells"] = r.node_cells;
  out["mastery_rate"] = r.mastery_rate;
  out["coverage_rate"] = r.coverage_rate;
  // The overload for these rows is declared in learning_json.h and found by argument-dependent
  // lookup when the template is instantiated.
  out["weak_nodes"] = LearningList(r.weak_nodes);
  out["students"] = LearningList(r.students);
  out["suggestions"] = LearningList(r.suggestions);
  return out;
}

ojson ToJSON(const TextbookMasteryNode& n) {
  return ojson{{"node_type", n.node_type},       {"node_id", n.node_id},
               {"mastery_rate", n.mastery_rate}, {"coverage_rate", n.coverage_rate},
               {"mastered", n.mastered},         {"student_count", n.student_count}};
}

ojson ToJSON(const LearningClassCompareRow& r) {
  return ojson{{"org_class_id", r.org_class_id},
               {"class_name", r.class_name},
               {"grade", r.grade},
               {"student_count", r.student_count},
               {"mastery_rate", r.mastery_rate},
               {"coverage_rate", r.coverage_rate},
               {"remedial", r.remedial},
               {"evidence_7d", r.evidence_7d}};
}

ojson ToJSON(const LearningSemesterTrendRow& r) {
  return ojson{{"semester_id", r.semester_id},       {"semester_name", r.semester_name},
               {"mastery_rate", r.mastery_rate},     {"coverage_rate", r.coverage_rate},
               {"evidence_count", r.evidence_count}, {"state_count", r.state_count}};
}

ojson ToJSON(const LearningAnalytics& a) {
  return ojson{{"class_compare", LearningList(a.class_compare)},
               {"semester_trend", LearningList(a.semester_trend)}};
}

ojson ToJSON(const NodeExperimentLink& l) {
  ojson out{{"experiment_id", l.experiment_id}, {"experiment_name", l.experiment_name}};
  if (l.knowledge_point_id != 0) out["knowledge_point_id"] = l.knowledge_point_id;
  return out;
}

}  // namespace orvella::repository
