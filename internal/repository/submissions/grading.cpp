#include "internal/repository/submissions/grading.h"

#include <string>

#include "platform/pg/pg.h"

namespace orvella::repository {

int64_t ReleasePendingGradingAssignmentsForSession(Store& store, int64_t session_id) {
  return static_cast<int64_t>(store.pool.Exec(
      "DELETE FROM grading_assignments ga USING submissions s"
      " WHERE ga.submission_id = s.id AND s.session_id = $1 AND ga.status = 'pending'",
      session_id));
}

int64_t DiscardSubmissionForRetake(pg::Tx& tx, int64_t submission_id,
                                   bool already_voided) {
  static const std::string kMark =
      std::string("CASE WHEN strpos(COALESCE(review_comment, ''), '") + kRetakeMarker +
      "') > 0 THEN review_comment WHEN COALESCE(review_comment, '') = '' THEN '" + kRetakeMarker +
      "' ELSE review_comment || ' ' || '" + kRetakeMarker + "' END";
  static const std::string kCancelGrading =
      "UPDATE grading_assignments SET status = 'cancelled', score = NULL,"
      " rubric_scores = '{}', updated_at = now(), review_comment = " +
      kMark + " WHERE submission_id = $1 AND status <> 'cancelled'";
  static const std::string kVoid =
      "UPDATE submissions SET status = 'voided', score = NULL, final_score = NULL,"
      " review_comment = " +
      kMark +
      ", rubric_scores = '{}', reviewed_by = NULL, reviewed_at = NULL,"
      " grading_status = 'pending', grading_round = 0, omr_status = 'none',"
      " omr_score = NULL, ai_grading_status = 'none', updated_at = now()"
      " WHERE id = $1 AND status <> 'voided'";

  pg::Exec(tx, kCancelGrading, submission_id);
  const int64_t voided =
      already_voided ? 1 : static_cast<int64_t>(pg::Exec(tx, kVoid, submission_id).affected_rows());
  pg::Exec(tx, "DELETE FROM submission_files WHERE submission_id = $1", submission_id);
  pg::Exec(tx, "DELETE FROM submissions WHERE id = $1", submission_id);
  return voided;
}

int64_t ReleasePendingGradingByUser(pg::Tx& tx, int64_t exam_task_id, int64_t user_id) {
  return static_cast<int64_t>(
      pg::Exec(tx,
               "DELETE FROM grading_assignments WHERE exam_task_id = $1 AND user_id = $2"
               " AND status = 'pending'",
               exam_task_id, user_id)
          .affected_rows());
}

}  // namespace orvella::repository
