// Grading assignments of submissions (grading_assignments), as far as a submission's life
// changes them: the pending claims a finished exam releases and the withdrawal of a seat's
// submission for a retake. The grading work itself is not built yet.
#pragma once

#include <cstdint>

#include "internal/repository/core/store.h"

namespace orvella::pg {
class Tx;
}  // namespace orvella::pg

namespace orvella::repository {

// The note a seat's retake adds to the review comment of what it withdraws.
inline constexpr char kRetakeMarker[] = "[本座重考作废]";
// The note a room's reopen adds to the review comment of what it voids.
inline constexpr char kReopenMarker[] = "[重开本场作废]";

// Deletes the "pending" grading assignments of the session's submissions; how many went.
int64_t ReleasePendingGradingAssignmentsForSession(Store& store, int64_t session_id);

// Withdraws a submission for a seat's retake inside the caller's transaction, in this order: its
// grading assignments not yet "cancelled" are cancelled (score and rubric scores cleared, the
// retake note added to the comment once); the submission itself is voided the same way (scores,
// review, grading, OMR and AI state reset) unless `already_voided`; its file rows and then the
// row are deleted. Returns 1 when the submission was voided here or already was, else 0.
int64_t DiscardSubmissionForRetake(pg::Tx& tx, int64_t submission_id, bool already_voided);

// Voids a whole session's work for a reopen inside the caller's transaction: the grading
// assignments of its submissions not yet "cancelled" are cancelled (score and rubric scores
// cleared, the reopen note added to the comment once), or deleted when that update fails; then its
// submissions not yet "voided" are voided the same way as a retake's. Returns the submissions
// voided here.
int64_t VoidSessionSubmissionsForReopen(pg::Tx& tx, int64_t session_id);

// Deletes the user's "pending" grading assignments in the task, whichever post they came from,
// inside the caller's transaction; how many went.
int64_t ReleasePendingGradingByUser(pg::Tx& tx, int64_t exam_task_id, int64_t user_id);

}  // namespace orvella::repository
