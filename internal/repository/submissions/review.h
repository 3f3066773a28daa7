// The teacher's review of a submission (score, comment, rubric scores) and the review progress
// of a session.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "internal/repository/core/errors.h"
#include "internal/repository/submissions/submission.h"

namespace orvella::repository {

// A review refused for its submission's status or its score.
class InvalidReview : public Refusal {
 public:
  explicit InvalidReview(const char* text) : Refusal(kInvalid, text) {}
};
inline constexpr char kErrNotReadyForReview[] = "submission is not ready for review";
inline constexpr char kErrScoreRange[] = "score must be between 0 and 100";

struct SessionReviewSummary {
  int64_t total = 0;     // submissions of the session, whatever their status
  int64_t reviewed = 0;  // those with status "reviewed"
  double avg_score = 0;  // average of the scores set; 0 when none is
};

// Reviews a "submitted" or "reviewed" submission (InvalidReview otherwise, and for a score
// outside 0..100): status "reviewed", score (NULL when none), comment as given, rubric scores
// (raw JSON; "" stores {}), reviewer and review time now. A second review overwrites the first.
// Returns the submission as GetSubmission reads it; NotFound for an unknown one.
Submission SaveSubmissionReview(Store& store, int64_t submission_id, int64_t reviewer_id,
                                std::optional<int64_t> score, std::string_view comment,
                                std::string_view rubric_scores);

// The review progress over every submission row of the session. One statement.
SessionReviewSummary GetSessionReviewSummary(Store& store, int64_t session_id);

}  // namespace orvella::repository
