/*
 * Reads a class's evidence for export or push and writes down what a record store accepted. Both
 * reads share the column list, the class filter and ReadRow; the push read adds two joined lists
 * of statement IDs, which SplitIDs takes apart. What RecordXAPITaken writes for an endpoint is
 * what later push reads for that endpoint return as held and voided.
 */
#include "internal/repository/learningxapi/xapi_evidence.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

// An excess is not cut to the maximum: 1001 gives 200, not 1000.
int XAPIExportLimit(int limit) { return limit >= 1 && limit <= 1000 ? limit : 200; }

namespace {

// The row's columns, read by ReadRow from the first column on.
const std::string kRowColumns =
    "e.id, e.org_student_id, s.name, e.textbook_id, e.node_type, e.node_id, e.evidence_type,"
    " e.title, e.detail, e.score, " +
    pg::Micros("e.occurred_at");
// Must equal the number of columns above: ReadRow uses 0 to 10, and the push read finds its two
// extra columns at 11 and 12.
constexpr int kRowColumnCount = 11;
// Takes $1 and $2, so a query built on it numbers its own parameter from $3.
constexpr const char* kFromClass =
    " FROM learning_evidence_events e JOIN org_students s ON s.id = e.org_student_id"
    " WHERE e.org_class_id = $1"
    " AND ($2::bigint IS NULL OR e.semester_id = $2 OR e.semester_id IS NULL)";

XAPIEvidenceRow ReadRow(const pg::Row& row) {
  return {.id = row[0].as<int64_t>(),
          .org_student_id = row[1].as<int64_t>(),
          .student_name = row[2].as<std::string>(),
          .textbook_id = pg::OptInt(row[3]),
          .node_type = pg::OptText(row[4]),
          .node_id = pg::OptInt(row[5]),
          .evidence_type = row[6].as<std::string>(),
          .title = row[7].as<std::string>(),
          .detail = row[8].as<std::string>(),
          .score = pg::OptFloat(row[9]),
          .occurred_at = pg::Time(row[10])};
}

// The IDs of a comma-joined list (statement IDs hold no comma).
std::vector<std::string> SplitIDs(const std::string& joined) {
  // Empty pieces are dropped, so an empty string gives no IDs. For "s1,s2" the comma is at 2 and
  // the next start is 3; no further comma is found, so the end, 5, stands in, and a start of 6
  // ends the loop.
  std::vector<std::string> out;
  for (size_t start = 0; start < joined.size();) {
    const size_t comma = std::min(joined.find(',', start), joined.size());
    if (comma > start) out.push_back(joined.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

}  // namespace

std::vector<XAPIEvidenceRow> ListXAPIEvidenceRows(Store& store, int64_t org_class_id,
                                                  std::optional<int64_t> semester_id, int limit) {
  pg::Result r = store.pool.Query(
      "SELECT " + kRowColumns + kFromClass + " ORDER BY e.occurred_at DESC, e.id DESC LIMIT $3",
      org_class_id, semester_id, static_cast<int64_t>(XAPIExportLimit(limit)));
  std::vector<XAPIEvidenceRow> out;
  out.reserve(r.size());
  for (const pg::Row& row : r) out.push_back(ReadRow(row));
  return out;
}

std::vector<XAPIPushRow> ListXAPIPushRows(Store& store, const std::string& endpoint,
                                          int64_t org_class_id,
                                          std::optional<int64_t> semester_id) {
  // Left open at the end: NULL picks the statements still held, NOT NULL the voided ones. With no
  // statement string_agg gives NULL, which the query turns into an empty string.
  const std::string taken =
      "SELECT string_agg(a.statement_id, ',' ORDER BY a.accepted_at, a.statement_id)"
      " FROM learning_xapi_statements a WHERE a.endpoint = $3 AND a.evidence_id = e.id AND"
      " a.voided_at IS ";
  pg::Result r =
      store.pool.Query("SELECT " + kRowColumns + ", COALESCE((" + taken + "NULL), ''), COALESCE((" +
                           taken + "NOT NULL), '')" + kFromClass + " ORDER BY e.occurred_at, e.id",
                       org_class_id, semester_id, endpoint);
  std::vector<XAPIPushRow> out;
  out.reserve(r.size());
  for (const pg::Row& row : r) {
    out.push_back({.row = ReadRow(row),
                   .held = SplitIDs(row[kRowColumnCount].as<std::string>()),
                   .voided = SplitIDs(row[kRowColumnCount + 1].as<std::string>())});
  }
  return out;
}

void RecordXAPITaken(Store& store, const std::string& endpoint,
                     const std::vector<XAPITaken>& taken) {
  std::vector<std::string> voided, added;
  std::vector<int64_t> evidence;
  for (const XAPITaken& t : taken) {
    // Gathered before the check for an empty ID, so an entry that only voids still has its effect.
    voided.insert(voided.end(), t.voided.begin(), t.voided.end());
    if (t.statement_id.empty()) continue;
    // added and evidence stay the same length, since unnest pairs them by position.
    added.push_back(t.statement_id);
    evidence.push_back(t.evidence_id);
  }
  // The update runs although nothing reads v, and it sees the table as it was before the insert. A
  // statement voided earlier keeps its first time.
  store.pool.Exec(
      "WITH v AS (UPDATE learning_xapi_statements SET voided_at = now() WHERE endpoint = $1"
      " AND statement_id = ANY($2::text[]) AND voided_at IS NULL)"
      " INSERT INTO learning_xapi_statements (endpoint, statement_id, evidence_id)"
      " SELECT $1, u.s, u.e FROM unnest($3::text[], $4::bigint[]) AS u(s, e)"
      " WHERE EXISTS (SELECT 1 FROM learning_evidence_events ev WHERE ev.id = u.e)"
      " ON CONFLICT (endpoint, statement_id) DO NOTHING",
      endpoint, pg::ArrayLiteral(voided), pg::ArrayLiteral(added), pg::IntArrayLiteral(evidence));
}

}  // namespace orvella::repository
