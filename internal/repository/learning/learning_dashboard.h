// The school-wide learning dashboard: students in a scope with their state counts, the first
// class's mastery figures and weakest nodes, the suggestions derived from them, the semester
// picker and the mastery overlay of a textbook's curriculum tree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/learning/learning_states.h"

namespace orvella::repository {

struct SchoolSemesterBrief {
  int64_t id = 0;
  std::string name;
  bool is_current = false;
};

// The class's first textbook assignment (sort order, then ID); 0 when none or the read fails.
int64_t FirstAssignedTextbookID(Store& store, int64_t org_class_id);
// The semester's name; empty when missing or the read fails.
std::string LearningSemesterName(Store& store, int64_t semester_id);

// Every semester, latest start date first, then highest ID first.
std::vector<SchoolSemesterBrief> ListSemesterBriefs(Store& store);

struct LearningDashboardStudentRow {
  int64_t org_student_id = 0;
  int64_t org_class_id = 0;
  std::string student_name;
  std::string student_no;
  std::string class_name;
  std::string grade;
  int64_t mastered = 0;
  int64_t practiced = 0;
  int64_t learning = 0;
  int64_t remedial = 0;
  int64_t not_started = 0;
  double coverage_rate = 0;
  double mastery_rate = 0;
};

struct LearningSuggestion {
  std::string level;  // "critical", "warn" or "info"
  std::string title;
  std::string detail;
  std::string action;
  std::string node_key;  // "<node type>:<node ID>"; empty for a suggestion without a node
  int64_t org_class_id = 0;
  int64_t textbook_id = 0;
  std::string node_type;
  int64_t node_id = 0;
};

struct LearningDashboardResult {
  std::optional<int64_t> semester_id;
  std::string semester_name;
  int64_t student_count = 0;
  int64_t class_count = 0;
  int64_t node_cells = 0;  // the first class's node count × its active students
  double mastery_rate = 0;
  double coverage_rate = 0;
  std::vector<ClassLearningNodeStat> weak_nodes;
  std::vector<LearningDashboardStudentRow> students;
  std::vector<LearningSuggestion> suggestions;
};

struct LearningDashboardFilter {
  std::optional<int64_t> semester_id;  // none: the current semester, else rows without one
  int64_t college_id = 0;
  int64_t major_id = 0;
  int64_t org_class_id = 0;
  std::vector<int64_t> class_ids;
  int64_t textbook_id = 0;
  std::string subject_code;
};

// The scope is the first of: the class, the class list, the major, the college; none of them is
// every class. At most 500 active students, by grade, class name, student number and ID. The
// first student's class is the overview class; its first assigned textbook stands in for a
// textbook not given and counts every student's states. The semester name, the textbook, the
// overview and the counts fail soft (left empty); the student read fails the dashboard.
LearningDashboardResult GetLearningDashboard(Store& store, const LearningDashboardFilter& f);

// Node suggestions per weak node (mastery under 0.4 with students: "critical"; under 0.6:
// "warn"), then one for the students with remedial nodes; at most 8, else the single "info".
std::vector<LearningSuggestion> BuildLearningSuggestions(const LearningDashboardResult& r,
                                                         int64_t org_class_id, int64_t textbook_id);

struct TextbookMasteryNode {
  std::string node_type;
  int64_t node_id = 0;
  double mastery_rate = 0;
  double coverage_rate = 0;
  int64_t mastered = 0;
  int64_t student_count = 0;
};

// Every node of the class overview in its order. NotFound for a missing class or textbook.
std::vector<TextbookMasteryNode> ListTextbookMasteryOverlay(Store& store, int64_t org_class_id,
                                                            int64_t textbook_id,
                                                            std::optional<int64_t> semester_id);

}  // namespace orvella::repository
