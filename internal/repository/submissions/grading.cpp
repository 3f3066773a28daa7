#include "internal/repository/submissions/grading.h"

#include <string>
#include <string_view>

#include "internal/repository/core/skipped_step.h"
#include "platform/pg/errors.h"
#include "platform/pg/pg.h"

namespace orvella::repository {

int64_t ReleasePendingGradingAssignmentsForSession(Store& store, int64_t session_id) {
  return static_cast<int64_t>(store.pool.Exec(
      "DELETE FROM grading_assignments ga USING submissions s"
      " WHERE ga.submission_id = s.id AND s.session_id = $1 AND ga.status = 'pending'",
      session_id));
}

namespace {

// The review comment with the marker added once: kept when it already holds it, the marker alone
// when empty, else the comment, a blank and the marker.
std::string MarkedComment(std::string_view marker) {
  const std::string m(marker);
  return "CASE WHEN strpos(COALESCE(review_comment, ''), '" + m +
         "') > 0 THEN review_comment WHEN COALESCE(review_comment, '') = '' THEN '" + m +
         "' ELSE review_comment || ' ' || '" + m + "' END";
}

// Grading assignments not yet "cancelled" of the submissions `scope` names become "cancelled"
// with no score or rubric scores and the marker in their comment.
std::string CancelGradingSQL(std::string_view marker, const std::string& scope) {
  return "UPDATE grading_assignments SET status = 'cancelled', score = NULL,"
         " rubric_scores = '{}', updated_at = now(), review_comment = " +
         MarkedComment(marker) + " WHERE submission_id IN (" + scope +
         ") AND status <> 'cancelled'";
}

// Submissions not yet "voided" that `where` selects become "voided" with scores, review, grading,
// OMR and AI state reset and the marker in their comment.
std::string VoidSubmissionsSQL(std::string_view marker, const std::string& where) {
  return "UPDATE submissions SET status = 'voided', score = NULL, final_score = NULL,"
         " review_comment = " +
         MarkedComment(marker) +
         ", rubric_scores = '{}', reviewed_by = NULL, reviewed_at = NULL,"
         " grading_status = 'pending', grading_round = 0, omr_status = 'none',"
         " omr_score = NULL, ai_grading_status = 'none', updated_at = now()"
         " WHERE " +
         where + " AND status <> 'voided'";
}

}  // namespace

int64_t DiscardSubmissionForRetake(pg::Tx& tx, int64_t submission_id, bool already_voided) {
  static const std::string kCancelGrading = CancelGradingSQL(kRetakeMarker, "$1");
  static const std::string kVoid = VoidSubmissionsSQL(kRetakeMarker, "id = $1");

  pg::Exec(tx, kCancelGrading, submission_id);
  const int64_t voided =
      already_voided ? 1 : static_cast<int64_t>(pg::Exec(tx, kVoid, submission_id).affected_rows());
  pg::Exec(tx, "DELETE FROM submission_files WHERE submission_id = $1", submission_id);
  pg::Exec(tx, "DELETE FROM submissions WHERE id = $1", submission_id);
  return voided;
}

int64_t VoidSessionSubmissionsForReopen(pg::Tx& tx, int64_t session_id) {
  static const std::string kScope = "SELECT id FROM submissions WHERE session_id = $1";
  static const std::string kCancelGrading = CancelGradingSQL(kReopenMarker, kScope);
  static const std::string kVoid = VoidSubmissionsSQL(kReopenMarker, "session_id = $1");

  // Grading that cannot be cancelled is removed instead, from the savepoint before the update.
  pg::Exec(tx, "SAVEPOINT void_grading");
  try {
    pg::Exec(tx, kCancelGrading, session_id);
    pg::Exec(tx, "RELEASE SAVEPOINT void_grading");
  } catch (const pg::SqlError& e) {
    SkipStep("cancel grading", e, {{"session_id", session_id}});
    pg::Exec(tx, "ROLLBACK TO SAVEPOINT void_grading");
    pg::Exec(tx, "DELETE FROM grading_assignments WHERE submission_id IN (" + kScope + ")",
             session_id);
  }
  return static_cast<int64_t>(pg::Exec(tx, kVoid, session_id).affected_rows());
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
