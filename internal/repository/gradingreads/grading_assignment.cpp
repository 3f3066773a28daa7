/*
 * Reads grading assignments for one submission or for a batch, and narrows a list to what one
 * viewer may see. Both reads share one column list and one row scanner, so they fill the same
 * fields in the same way. The viewer rule touches no database: it takes a list already read and
 * returns a copy in the same order.
 */
#include "internal/repository/gradingreads/grading_assignment.h"

#include "internal/repository/gradingreads/grading_staff.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

// The assignment columns with the reviewer's name, over "ga" left-joined with "u".
std::string AssignmentColumns() {
  // ScanAssignment reads these columns by position, 0 to 12, so the two must change together.
  return "ga.id, ga.exam_task_id, ga.submission_id, ga.round_no, ga.role,"
         " COALESCE(ga.user_id, 0), ga.status, ga.score, ga.rubric_scores::text,"
         " ga.review_comment, " +
         pg::Micros("ga.submitted_at") + ", " + pg::Micros("ga.created_at") +
         ", COALESCE(NULLIF(u.display_name, ''), NULLIF(u.username, ''), '')";
}

GradingAssignment ScanAssignment(const pg::Row& r) {
  return GradingAssignment{.id = pg::Int(r[0]),
                           .exam_task_id = pg::Int(r[1]),
                           .submission_id = pg::Int(r[2]),
                           .round_no = static_cast<int>(pg::Int(r[3])),
                           .role = pg::Text(r[4]),
                           .user_id = pg::Int(r[5]),
                           .status = pg::Text(r[6]),
                           .score = pg::OptInt(r[7]),
                           .rubric_scores = pg::Text(r[8]),
                           .review_comment = pg::Text(r[9]),
                           .submitted_at = pg::OptTime(r[10]),
                           .created_at = pg::Time(r[11]),
                           .reviewer_name = pg::Text(r[12])};
}

}  // namespace

std::vector<GradingAssignment> ListAllGradingAssignments(Store& store, int64_t submission_id) {
  static const std::string kSql = "SELECT " + AssignmentColumns() +
                                  " FROM grading_assignments ga"
                                  " LEFT JOIN users u ON u.id = ga.user_id"
                                  " WHERE ga.submission_id = $1 ORDER BY ga.round_no, ga.id";
  pg::Result rows = store.pool.Query(kSql, submission_id);
  std::vector<GradingAssignment> out;
  out.reserve(rows.size());
  for (const pg::Row& r : rows) out.push_back(ScanAssignment(r));
  return out;
}

std::map<int64_t, std::vector<GradingAssignment>> ListGradingAssignmentsBySubmissions(
    Store& store, const std::vector<int64_t>& submission_ids) {
  std::map<int64_t, std::vector<GradingAssignment>> out;
  if (submission_ids.empty()) return out;
  std::vector<std::string> ids;
  ids.reserve(submission_ids.size());
  for (int64_t id : submission_ids) ids.push_back(std::to_string(id));
  // The IDs travel as one array parameter, so the statement text stays the same for any number of
  // submissions.
  static const std::string kSql =
      "SELECT " + AssignmentColumns() +
      " FROM grading_assignments ga LEFT JOIN users u ON u.id = ga.user_id"
      " WHERE ga.submission_id = ANY($1::bigint[])"
      " ORDER BY ga.submission_id, ga.round_no, ga.id";
  for (const pg::Row& r : store.pool.Query(kSql, pg::ArrayLiteral(ids))) {
    GradingAssignment a = ScanAssignment(r);
    // Rows arrive by round and ID within a submission, so appending keeps that order. A submission
    // without assignments gets no key, which is why callers should look it up with find.
    out[a.submission_id].push_back(std::move(a));
  }
  return out;
}

std::vector<GradingAssignment> FilterAssignmentsForViewer(
    const std::vector<GradingAssignment>& assignments, int64_t viewer,
    const std::string& grading_role, bool manager, const std::string& grading_status) {
  if (manager || grading_status == kGradingFinalized) return assignments;
  // For viewer 7 as arbitrator, their own pending row and another's submitted row stay, while
  // another's pending row is left out. With any role but these two, only the viewer's own rows
  // remain, whatever their status.
  const bool senior = grading_role == "arbitrator" || grading_role == "chief";
  std::vector<GradingAssignment> out;
  for (const GradingAssignment& a : assignments) {
    if (a.user_id == viewer || (senior && a.status == "submitted")) out.push_back(a);
  }
  return out;
}

}  // namespace orvella::repository
