// The learning evidence of a class as the xAPI export reads it: each row joined to its student.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct XAPIEvidenceRow {
  int64_t id = 0;
  int64_t org_student_id = 0;
  std::string student_name;
  std::string student_no;  // as stored
  std::optional<int64_t> textbook_id;
  std::optional<std::string> node_type;
  std::optional<int64_t> node_id;
  std::string evidence_type;
  std::string title;
  std::string detail;
  std::optional<double> score;
  std::chrono::system_clock::time_point occurred_at;
  int64_t version = 1;  // one more with every change of the row
};

// 1..1000 unchanged; anything else 200.
int XAPIExportLimit(int limit);

// The class's evidence, newest occurred time first, then highest ID, at most XAPIExportLimit(limit)
// rows. No semester: every semester; a semester: that one and the evidence without a semester.
// One statement.
std::vector<XAPIEvidenceRow> ListXAPIEvidenceRows(Store& store, int64_t org_class_id,
                                                  std::optional<int64_t> semester_id, int limit);

}  // namespace orvella::repository
