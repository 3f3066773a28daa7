// The learning evidence of a class as the xAPI export and the push to a learning record store read
// it, each row joined to its student; and what each record store (by its endpoint) has taken of
// it: the table learning_xapi_statements.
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
  std::optional<int64_t> textbook_id;
  std::optional<std::string> node_type;
  std::optional<int64_t> node_id;
  std::string evidence_type;
  std::string title;
  std::string detail;
  std::optional<double> score;
  std::chrono::system_clock::time_point occurred_at;
};

// 1..1000 unchanged; anything else 200.
int XAPIExportLimit(int limit);

// The class's evidence, newest occurred time first, then highest ID, at most XAPIExportLimit(limit)
// rows. No semester: every semester; a semester: that one and the evidence without a semester.
// One statement.
std::vector<XAPIEvidenceRow> ListXAPIEvidenceRows(Store& store, int64_t org_class_id,
                                                  std::optional<int64_t> semester_id, int limit);

// One row as a push to the record store at an endpoint reads it, with the IDs of the statements
// of the row that store has taken: those it still holds, and those voided since.
struct XAPIPushRow {
  XAPIEvidenceRow row;
  std::vector<std::string> held;  // in the order taken
  std::vector<std::string> voided;
};

// The class's evidence for a push to `endpoint`, oldest occurred time first, then lowest ID; the
// semester as ListXAPIEvidenceRows takes it; every row. One statement.
std::vector<XAPIPushRow> ListXAPIPushRows(Store& store, const std::string& endpoint,
                                          int64_t org_class_id, std::optional<int64_t> semester_id);

// What the store at an endpoint took of one evidence row in an accepted batch: a new statement
// ("" when none) and the statements it voided.
struct XAPITaken {
  int64_t evidence_id = 0;
  std::string statement_id;
  std::vector<std::string> voided;
};

// Records one accepted batch in one statement: the voided statements marked, the new ones added
// (a statement recorded already, or of a row deleted meanwhile, is passed over).
void RecordXAPITaken(Store& store, const std::string& endpoint,
                     const std::vector<XAPITaken>& taken);

}  // namespace orvella::repository
