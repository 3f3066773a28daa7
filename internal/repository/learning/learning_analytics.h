// Learning analytics across classes and semesters, and the class's evidence as a spreadsheet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/roster/student_learning.h"

namespace orvella::repository {

struct LearningClassCompareRow {
  int64_t org_class_id = 0;
  std::string class_name;
  std::string grade;
  int64_t student_count = 0;  // active students
  double mastery_rate = 0;
  double coverage_rate = 0;
  int64_t remedial = 0;     // "remedial" states of the active students in the semester
  int64_t evidence_7d = 0;  // the class's evidence of the last 7 days, any semester
};

struct LearningSemesterTrendRow {
  int64_t semester_id = 0;
  std::string semester_name;
  double mastery_rate = 0;
  double coverage_rate = 0;
  int64_t evidence_count = 0;
  int64_t state_count = 0;
};

struct LearningAnalytics {
  std::vector<LearningClassCompareRow> class_compare;
  std::vector<LearningSemesterTrendRow> semester_trend;
};

// The class comparison for the semester (none: the current one, else rows without a semester),
// of every class or of the listed ones (an empty list: none), by grade and class name; and the
// whole school's trend over every semester, oldest first. A failed trend statement leaves the
// trend empty.
LearningAnalytics GetLearningAnalytics(Store& store, std::optional<int64_t> semester_id,
                                       const std::optional<std::vector<int64_t>>& class_ids);

// The spreadsheet text of evidence rows (no byte-order mark): a header line, then one line each,
// in the given order, lines ended by a line feed.
std::string LearningEvidenceCSV(const std::vector<LearningEvidence>& rows);

// The 200 newest evidence rows of the class (of one student when above 0, one textbook when
// given) as LearningEvidenceCSV. LearningRefused "student not in class".
std::string ExportLearningEvidenceCSV(Store& store, int64_t org_class_id, int64_t org_student_id,
                                      std::optional<int64_t> textbook_id);

// The server's local time of `t` by a strftime format.
std::string FormatLearningLocalTime(std::chrono::system_clock::time_point t, const char* format);

}  // namespace orvella::repository
