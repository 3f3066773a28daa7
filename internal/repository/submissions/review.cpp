/*
 * Stores a review on the submission row and sums up a session's progress. Saving reads the
 * submission to refuse a wrong status or score, updates it under a status condition, then reads it
 * again for the answer.
 */
#include "internal/repository/submissions/review.h"

#include <string>

#include "platform/pg/pg.h"

namespace orvella::repository {

Submission SaveSubmissionReview(Store& store, int64_t submission_id, int64_t reviewer_id,
                                std::optional<int64_t> score, std::string_view comment,
                                std::string_view rubric_scores) {
  const Submission before = GetSubmission(store, submission_id);
  if (before.status != "submitted" && before.status != "reviewed") {
    throw InvalidReview(kErrNotReadyForReview);
  }
  // A missing score passes and is stored as NULL; 0 and 100 are both accepted.
  if (score && (*score < 0 || *score > 100)) throw InvalidReview(kErrScoreRange);
  const std::string rubric = rubric_scores.empty() ? "{}" : std::string(rubric_scores);
  // The status is checked again in the update: a row voided in between is left alone.
  pg::Result r = store.pool.Query(
      "UPDATE submissions SET status = 'reviewed', score = $2, review_comment = $3,"
      " rubric_scores = $4::jsonb, reviewed_by = NULLIF($5::bigint, 0), reviewed_at = now(),"
      " updated_at = now()"
      " WHERE id = $1 AND status IN ('submitted', 'reviewed') RETURNING id",
      submission_id, score, std::string(comment), rubric, reviewer_id);
  if (r.empty()) throw InvalidReview(kErrNotReadyForReview);
  return GetSubmission(store, submission_id);
}

SessionReviewSummary GetSessionReviewSummary(Store& store, int64_t session_id) {
  // avg skips NULL scores: 80, 90 and an unscored submission give a total of 3 and an average of
  // 85. Without GROUP BY there is one row even for a session without submissions.
  pg::Row r = store.pool.QueryRow(
      "SELECT count(*), count(*) FILTER (WHERE status = 'reviewed'),"
      " COALESCE(avg(score), 0)::float8"
      " FROM submissions WHERE session_id = $1",
      session_id);
  return {r[0].as<int64_t>(), r[1].as<int64_t>(), r[2].as<double>()};
}

}  // namespace orvella::repository
