#include "internal/repository/learningxapi/xapi_evidence.h"

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

int XAPIExportLimit(int limit) { return limit >= 1 && limit <= 1000 ? limit : 200; }

std::vector<XAPIEvidenceRow> ListXAPIEvidenceRows(Store& store, int64_t org_class_id,
                                                  std::optional<int64_t> semester_id, int limit) {
  pg::Result r = store.pool.Query(
      "SELECT e.id, e.org_student_id, s.name, s.student_no, e.textbook_id, e.node_type,"
      " e.node_id, e.evidence_type, e.title, e.detail, e.score, " +
          pg::Micros("e.occurred_at") +
          ", e.version FROM learning_evidence_events e JOIN org_students s ON s.id = e.org_student_id"
          " WHERE e.org_class_id = $1"
          " AND ($2::bigint IS NULL OR e.semester_id = $2 OR e.semester_id IS NULL)"
          " ORDER BY e.occurred_at DESC, e.id DESC LIMIT $3",
      org_class_id, semester_id, static_cast<int64_t>(XAPIExportLimit(limit)));
  std::vector<XAPIEvidenceRow> out;
  out.reserve(r.size());
  for (const pg::Row& row : r) {
    out.push_back({.id = row[0].as<int64_t>(),
                   .org_student_id = row[1].as<int64_t>(),
                   .student_name = row[2].as<std::string>(),
                   .student_no = row[3].as<std::string>(),
                   .textbook_id = pg::OptInt(row[4]),
                   .node_type = pg::OptText(row[5]),
                   .node_id = pg::OptInt(row[6]),
                   .evidence_type = row[7].as<std::string>(),
                   .title = row[8].as<std::string>(),
                   .detail = row[9].as<std::string>(),
                   .score = pg::OptFloat(row[10]),
                   .occurred_at = pg::Time(row[11]),
                   .version = row[12].as<int64_t>()});
  }
  return out;
}

}  // namespace orvella::repository
