#include "internal/repository/grading/grading_claim.h"

#include <algorithm>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_session_rule.h"
#include "internal/repository/examplanning/grading_staff.h"
#include "internal/repository/grading/grading_disputes.h"
#include "internal/repository/grading/grading_queue.h"
#include "internal/repository/grading/grading_refusal.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

GradingConfig ConfigOrDefault(Store& store, int64_t exam_task_id) {
  try {
    return GetExamTaskGradingConfig(store, exam_task_id);
  } catch (const NotFound&) {
    return GradingConfig{};
  }
}

// The claim's checks and insert inside its transaction; the new assignment's ID.
int64_t ClaimInTx(pg::Tx& tx, const GradingConfig& config, int64_t exam_task_id,
                  int64_t submission_id, int64_t user_id) {
  const SubmissionGradingState st = LockSubmissionForGrading(tx, submission_id);
  const bool live = config.Live();
  const bool status_ok =
      st.status == "submitted" || st.status == "reviewed" || (live && st.status == "uploading");
  if (!status_ok || st.grading_status == kGradingFinalized) {
    throw GradingRefusal(kErrNotClaimable, Refusal::kConflict);
  }
  if (!live && !pg::Exec(tx,
                         "SELECT 1 FROM submission_files WHERE submission_id = $1"
                         " AND COALESCE(md5, '') <> '' AND NOT md5_verified LIMIT 1",
                         submission_id)
                    .empty()) {
    throw GradingRefusal(kErrFilesUnverified);
  }
  static const std::string kScope = "SELECT f.task_id, f.group_id, s.status FROM " +
                                    ExamScopeSQL("$1") + " f JOIN sessions s ON s.id = $1";
  pg::Result scope = pg::Exec(tx, kScope, st.session_id);
  if (scope.empty() || pg::Int(scope[0][0]) != exam_task_id) throw NotFound();
  const int64_t group_id = pg::Int(scope[0][1]);
  const std::string session_status = pg::Text(scope[0][2]);

  pg::Result post = pg::Exec(tx,
                             "SELECT COALESCE(NULLIF(grading_role, ''), 'grader')"
                             " FROM exam_group_graders WHERE exam_task_id = $1 AND user_id = $2"
                             " AND (exam_group_id = $3 OR exam_group_id IS NULL)"
                             " ORDER BY (exam_group_id IS NULL), id LIMIT 1",
                             exam_task_id, user_id, group_id);
  if (post.empty()) throw PermissionDenied();
  const std::string role = pg::Text(post[0][0]);
  const int round = std::max(st.grading_round, 1);

  if (live && role != "arbitrator" && role != "chief") {
    if (session_status != "running") throw GradingRefusal(kErrNotClaimable, Refusal::kConflict);
    if (role == "grader") {
      std::vector<std::string> seats;
      for (const pg::Row& r : pg::Exec(tx,
                                       "SELECT seat_no FROM grading_seat_watch"
                                       " WHERE exam_task_id = $1 AND exam_group_id = $2"
                                       " AND user_id = $3",
                                       exam_task_id, group_id, user_id)) {
        seats.push_back(pg::Text(r[0]));
      }
      if (seats.empty()) throw GradingRefusal(kErrNoSeatsAssigned);
      if (std::find(seats.begin(), seats.end(), st.seat_no) == seats.end()) {
        throw GradingRefusal(kErrSeatNotAssigned);
      }
    }
  }
  const RoundPlaces places = PlacesOfRound(round, config.review_policy);
  if (role != places.role) throw GradingRefusal(kErrRoleCannotClaim, Refusal::kConflict);
  if (HoldsRoundAssignment(tx, submission_id, round, user_id)) {
    throw GradingPlaceTaken(kErrAlreadyClaimed);
  }
  if (CountRoundPlaces(tx, submission_id, round) >= places.places) {
    throw GradingPlaceTaken(kErrRoundFull);
  }
  const int64_t id =
      InsertGradingAssignment(tx, exam_task_id, submission_id, round, places.role, user_id);
  if (st.grading_round < 1) OpenGradingRound(tx, submission_id, round);
  return id;
}

}  // namespace

GradingAssignment ClaimGradingAssignment(Store& store, int64_t exam_task_id, int64_t submission_id,
                                         int64_t user_id) {
  const GradingConfig config = ConfigOrDefault(store, exam_task_id);
  if (!config.Live()) {
    DeleteExpiredPendingGrading(store, exam_task_id, config.claim_timeout_minutes);
  }
  EnsureSubmissionDisputeRound2(store, submission_id);
  const int64_t id = store.pool.WithTx(
      [&](pg::Work& tx) { return ClaimInTx(tx, config, exam_task_id, submission_id, user_id); });
  return GetGradingAssignment(store, id);
}

void ReleaseGradingAssignment(Store& store, int64_t assignment_id, int64_t user_id, bool manager) {
  const GradingAssignment a = GetGradingAssignment(store, assignment_id);
  if (!manager && a.user_id != user_id) throw PermissionDenied();
  if (a.status != kAssignmentPending) throw GradingRefusal(kErrOnlyPendingRelease);
  if (!DeletePendingGradingAssignment(store, assignment_id)) throw NotFound();
}

}  // namespace orvella::repository
