/*
 * Holds the SQL that reads, hands out and marks grading assignments and moves the submission row
 * between rounds and its final state. Full assignment reads share one column list and one scanner,
 * which have to agree by position. The two batch assigners lock the submission rows first, insert
 * pending assignments next and open the round last, only where something was inserted. Several
 * later changes carry their status condition in the statement itself, so a caller with a stale
 * view changes no row.
 */
#include "internal/repository/submissions/grading_rounds.h"

#include <string>

#include "internal/repository/core/errors.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// ScanAssignment reads these columns by index, so a change in order or number must be made in both
// places. The names are qualified with "ga", which each query using the list has to give the table
// as its alias. A NULL user reads as 0.
const std::string kAssignmentColumns =
    "ga.id, ga.exam_task_id, ga.submission_id, ga.round_no, ga.role, COALESCE(ga.user_id, 0),"
    " ga.status, ga.score, ga.rubric_scores::text, ga.review_comment, " +
    pg::Micros("ga.submitted_at") + ", " + pg::Micros("ga.created_at");

GradingAssignment ScanAssignment(const pg::Row& r) {
  GradingAssignment a;
  a.id = pg::Int(r[0]);
  a.exam_task_id = pg::Int(r[1]);
  a.submission_id = pg::Int(r[2]);
  a.round_no = static_cast<int>(pg::Int(r[3]));
  a.role = pg::Text(r[4]);
  a.user_id = pg::Int(r[5]);
  a.status = pg::Text(r[6]);
  // Stays optional, so an assignment without a score can be told from one marked 0.
  a.score = pg::OptInt(r[7]);
  a.rubric_scores = pg::Text(r[8]);
  a.review_comment = pg::Text(r[9]);
  a.submitted_at = pg::OptTime(r[10]);
  a.created_at = pg::Time(r[11]);
  return a;
}

std::vector<GradingAssignment> ScanAssignments(const pg::Result& rows) {
  std::vector<GradingAssignment> out;
  out.reserve(rows.size());
  for (const pg::Row& r : rows) out.push_back(ScanAssignment(r));
  return out;
}

// Both uses of $2 are cast to int to give the parameter one type before it becomes text: round 2
// stores 2 and "round2". The text must stay in step with GradingRoundStatus.
const char kOpenRound[] =
    "UPDATE submissions SET grading_round = $2::int, grading_status = 'round' || $2::int::text,"
    " updated_at = now() WHERE id = $1";

}  // namespace

std::string GradingRoundStatus(int round) { return "round" + std::to_string(round); }

GradingAssignment GetGradingAssignment(Store& store, int64_t id) {
  static const std::string kSql =
      "SELECT " + kAssignmentColumns + " FROM grading_assignments ga WHERE ga.id = $1";
  pg::Result rows = store.pool.Query(kSql, id);
  if (rows.empty()) throw NotFound();
  return ScanAssignment(rows[0]);
}

std::vector<GradingAssignment> ListRoundAssignments(Store& store, int64_t submission_id,
                                                    int round) {
  // No status filter: cancelled assignments of the round are listed too.
  static const std::string kSql = "SELECT " + kAssignmentColumns +
                                  " FROM grading_assignments ga"
                                  " WHERE ga.submission_id = $1 AND ga.round_no = $2"
                                  " ORDER BY ga.id";
  return ScanAssignments(store.pool.Query(kSql, submission_id, round));
}

std::optional<GradingAssignment> GetUserGradingAssignment(Store& store, int64_t submission_id,
                                                          int64_t user_id) {
  // The round outranks the ID: of round 1 with ID 40 and round 2 with ID 35, the latter is
  // returned, even if it is cancelled.
  static const std::string kSql = "SELECT " + kAssignmentColumns +
                                  " FROM grading_assignments ga"
                                  " WHERE ga.submission_id = $1 AND ga.user_id = $2"
                                  " ORDER BY ga.round_no DESC, ga.id DESC LIMIT 1";
  pg::Result rows = store.pool.Query(kSql, submission_id, user_id);
  if (rows.empty()) return std::nullopt;
  return ScanAssignment(rows[0]);
}

std::vector<GradingAssignment> ListUserLatestAssignments(
    Store& store, int64_t user_id, const std::vector<int64_t>& submission_ids) {
  // User 0 is how an assignment without a user reads, so it stands for nobody here.
  if (submission_ids.empty() || user_id == 0) return {};
  // DISTINCT ON keeps the first row of each submission, so the sort must start with submission_id
  // and then put the highest round first. Results come in submission order, not in the order of
  // the argument, and submissions without an assignment are missing; match them by submission_id,
  // not by position.
  static const std::string kSql =
      "SELECT DISTINCT ON (ga.submission_id) " + kAssignmentColumns +
      " FROM grading_assignments ga WHERE ga.user_id = $1 AND ga.submission_id = ANY($2::bigint[])"
      " ORDER BY ga.submission_id, ga.round_no DESC, ga.id DESC";
  return ScanAssignments(store.pool.Query(kSql, user_id, pg::IntArrayLiteral(submission_ids)));
}

// Filtering on "submitted" before taking the latest keeps open work from hiding marked work: a
// user who marked round 1 and has round 2 pending gets the role of round 1.
std::string LatestMarkedGradingRole(Store& store, int64_t submission_id, int64_t user_id) {
  pg::Result rows = store.pool.Query(
      "SELECT role FROM grading_assignments WHERE submission_id = $1 AND user_id = $2"
      " AND status = 'submitted' ORDER BY round_no DESC, id DESC LIMIT 1",
      submission_id, user_id);
  return rows.empty() ? "" : pg::Text(rows[0][0]);
}

void OpenGradingRound(Store& store, int64_t submission_id, int round) {
  store.pool.Exec(kOpenRound, submission_id, round);
}

void OpenGradingRound(pg::Tx& tx, int64_t submission_id, int round) {
  pg::Exec(tx, kOpenRound, submission_id, round);
}

// The lock lasts until the caller's transaction ends, so counts and inserts that rely on it belong
// in that same transaction. NULL columns read as their starting values: seat "", grading status
// "pending", round 0.
SubmissionGradingState LockSubmissionForGrading(pg::Tx& tx, int64_t submission_id) {
  pg::Result rows = pg::Exec(tx,
                             "SELECT id, session_id, COALESCE(seat_no, ''), status,"
                             " COALESCE(grading_status, 'pending'), COALESCE(grading_round, 0)"
                             " FROM submissions WHERE id = $1 FOR UPDATE",
                             submission_id);
  if (rows.empty()) throw NotFound();
  const pg::Row& r = rows[0];
  return {pg::Int(r[0]),  pg::Int(r[1]),  pg::Text(r[2]),
          pg::Text(r[3]), pg::Text(r[4]), static_cast<int>(pg::Int(r[5]))};
}

// A cancelled assignment frees its place: one pending, one submitted and one cancelled count as 2.
// The number stays true only while the caller holds the lock from LockSubmissionForGrading.
int64_t CountRoundPlaces(pg::Tx& tx, int64_t submission_id, int round) {
  return pg::Int(pg::Exec(tx,
                          "SELECT count(*) FROM grading_assignments WHERE submission_id = $1"
                          " AND round_no = $2 AND status IN ('pending', 'submitted')",
                          submission_id, round)[0][0]);
}

bool HoldsRoundAssignment(pg::Tx& tx, int64_t submission_id, int round, int64_t user_id) {
  return !pg::Exec(tx,
                   "SELECT 1 FROM grading_assignments WHERE submission_id = $1 AND round_no = $2"
                   " AND user_id = $3 LIMIT 1",
                   submission_id, round, user_id)
              .empty();
}

// Has no ON CONFLICT clause, unlike the batch inserts, so a user who already holds an assignment
// of the round makes the insert fail. HoldsRoundAssignment, asked under the same submission lock,
// tells beforehand.
int64_t InsertGradingAssignment(pg::Tx& tx, int64_t exam_task_id, int64_t submission_id, int round,
                                const std::string& role, int64_t user_id) {
  return pg::Int(pg::Exec(tx,
                          "INSERT INTO grading_assignments (exam_task_id, submission_id, round_no,"
                          " role, user_id, status) VALUES ($1, $2, $3, $4, $5, 'pending')"
                          " RETURNING id",
                          exam_task_id, submission_id, round, role, user_id)[0][0]);
}

int AssignGradingRound(Store& store, int64_t exam_task_id, int64_t submission_id, int round,
                       const std::string& role, const std::vector<int64_t>& user_ids) {
  if (user_ids.empty()) return 0;
  return store.pool.WithTx([&](pg::Work& tx) {
    LockSubmissionForGrading(tx, submission_id);
    // The ordinality makes the IDs follow the caller's order. Conflicting rows are skipped and not
    // counted: for users 7, 9 and 7 again, with 9 already holding the round, one row is made. A
    // cancelled assignment conflicts as well.
    const int made = static_cast<int>(
        pg::Exec(tx,
                 "INSERT INTO grading_assignments (exam_task_id, submission_id, round_no, role,"
                 " user_id, status)"
                 " SELECT $1, $2, $3, $4, u.id, 'pending'"
                 " FROM unnest($5::bigint[]) WITH ORDINALITY AS u(id, n) ORDER BY u.n"
                 " ON CONFLICT (submission_id, round_no, user_id) DO NOTHING",
                 exam_task_id, submission_id, round, role, pg::IntArrayLiteral(user_ids))
            .affected_rows());
    // When all users were passed over, the submission keeps its round, status and updated_at, so
    // repeating a call does not reset its progress.
    if (made > 0) OpenGradingRound(tx, submission_id, round);
    return made;
  });
}

// The plan callback runs inside the transaction while the rows are locked. Writing those
// submissions through another connection there would wait on this very transaction.
Round1Made AssignRound1Bulk(
    Store& store, int64_t exam_task_id, const std::vector<int64_t>& submission_ids,
    const std::function<std::vector<std::pair<int64_t, int64_t>>(const std::set<int64_t>&)>& plan) {
  Round1Made made;
  if (submission_ids.empty()) return made;
  const std::string ids = pg::IntArrayLiteral(submission_ids);
  store.pool.WithTx([&](pg::Work& tx) {
    // Locking in ascending ID order lets two overlapping batches queue up instead of each holding
    // a row the other needs.
    pg::Exec(tx, "SELECT id FROM submissions WHERE id = ANY($1::bigint[]) ORDER BY id FOR UPDATE",
             ids);
    // Cancelled round-1 assignments count as covered too, since the query does not look at the
    // status.
    std::set<int64_t> covered;
    for (const pg::Row& r : pg::Exec(tx,
                                     "SELECT DISTINCT submission_id FROM grading_assignments"
                                     " WHERE submission_id = ANY($1::bigint[]) AND round_no = 1",
                                     ids)) {
      covered.insert(pg::Int(r[0]));
    }
    const std::vector<std::pair<int64_t, int64_t>> pairs = plan(covered);
    // Leaves only the lambda: the transaction ends without a write and the result stays empty.
    if (pairs.empty()) return;
    std::vector<int64_t> subs;
    std::vector<int64_t> users;
    for (const auto& [sub, user] : pairs) {
      subs.push_back(sub);
      users.push_back(user);
    }
    // The two arrays are parallel, entry by entry. For pairs (10, 3), (10, 4) and (11, 3), with
    // the last already present, the result is submission 10 and 2 assignments.
    for (const pg::Row& r :
         pg::Exec(tx,
                  "WITH added AS (INSERT INTO grading_assignments (exam_task_id, submission_id,"
                  " round_no, role, user_id, status)"
                  " SELECT $1, p.sub, 1, 'grader', p.usr, 'pending'"
                  " FROM unnest($2::bigint[], $3::bigint[]) WITH ORDINALITY AS p(sub, usr, n)"
                  " ORDER BY p.n ON CONFLICT (submission_id, round_no, user_id) DO NOTHING"
                  " RETURNING submission_id)"
                  " SELECT submission_id, count(*) FROM added GROUP BY submission_id"
                  " ORDER BY submission_id",
                  exam_task_id, pg::IntArrayLiteral(subs), pg::IntArrayLiteral(users))) {
      made.submissions.push_back(pg::Int(r[0]));
      made.assignments += static_cast<int>(pg::Int(r[1]));
    }
    // Uses the submissions that really gained a row, not the planned ones, so one whose pairs all
    // conflicted keeps its state.
    pg::Exec(tx,
             "UPDATE submissions SET grading_round = 1, grading_status = 'round1',"
             " updated_at = now() WHERE id = ANY($1::bigint[])",
             pg::IntArrayLiteral(made.submissions));
  });
  return made;
}

// Marking again is allowed and replaces the earlier score, comment and submission time. The status
// condition keeps a cancelled assignment from coming back to life.
bool MarkGradingAssignment(Store& store, int64_t id, std::optional<int64_t> score,
                           const std::string& comment, const std::string& rubric_scores) {
  return store.pool.Exec(
             "UPDATE grading_assignments SET status = 'submitted', score = $2,"
             " review_comment = $3, rubric_scores = COALESCE(NULLIF($4, ''), '{}')::json,"
             " submitted_at = now(), updated_at = now()"
             " WHERE id = $1 AND status IN ('pending', 'submitted')",
             id, score, comment, rubric_scores) > 0;
}

// Only final_score is cleared; score, comment and reviewer stay on the row. The condition makes a
// second call change nothing, as the first one already left "finalized".
void ReopenFinalizedSubmission(Store& store, int64_t submission_id, int round) {
  store.pool.Exec(
      "UPDATE submissions SET grading_round = $2::int, grading_status = 'round' || $2::int::text,"
      " final_score = NULL,"
      " status = CASE WHEN status = 'reviewed' THEN 'submitted' ELSE status END,"
      " updated_at = now() WHERE id = $1 AND grading_status = 'finalized'",
      submission_id, round);
}

// Leaves grading_round alone, so the row still shows the round in which it was decided. A
// decided_by of 0 is stored as NULL.
void FinalizeSubmissionRow(Store& store, int64_t submission_id, int64_t score, int64_t decided_by,
                           const std::string& rubric_scores, const std::string& comment) {
  store.pool.Exec(
      "UPDATE submissions SET status = 'reviewed', score = $2, final_score = $2,"
      " review_comment = $3, rubric_scores = COALESCE(NULLIF($4, ''), '{}')::jsonb,"
      " reviewed_by = $5, reviewed_at = now(), grading_status = 'finalized', updated_at = now()"
      " WHERE id = $1",
      submission_id, score, comment, rubric_scores, pg::NullIfZero(decided_by));
}

// COALESCE matters here: a NULL round compared with 2 gives NULL, and the row would be passed
// over. Of rounds NULL, 1 and 2, the first two move.
int64_t LiftSubmissionsToRound2(Store& store, const std::vector<int64_t>& ids) {
  if (ids.empty()) return 0;
  return static_cast<int64_t>(store.pool.Exec(
      "UPDATE submissions SET grading_round = 2, grading_status = 'round2', updated_at = now()"
      " WHERE id = ANY($1::bigint[]) AND COALESCE(grading_status, 'pending') <> 'finalized'"
      " AND COALESCE(grading_round, 0) < 2",
      pg::IntArrayLiteral(ids)));
}

// Takes the limit from the caller and ignores the task's grading mode, unlike
// ReleaseExpiredGradingClaims; the fallback to 30 minutes is the same.
int64_t DeleteExpiredPendingGrading(Store& store, int64_t exam_task_id, int minutes) {
  return static_cast<int64_t>(store.pool.Exec(
      "DELETE FROM grading_assignments WHERE exam_task_id = $1 AND status = 'pending'"
      " AND created_at < now() - make_interval(mins => $2)",
      exam_task_id, minutes < 1 ? 30 : minutes));
}

// A claim submitted in the meantime no longer matches, so the marked work stays and the answer is
// false.
bool DeletePendingGradingAssignment(Store& store, int64_t id) {
  return store.pool.Exec("DELETE FROM grading_assignments WHERE id = $1 AND status = 'pending'",
                         id) > 0;
}

}  // namespace orvella::repository
