// The answer-card columns of a submission: the recognition state and the objective score that a
// recognised answer card gives.
#pragma once

#include <cstdint>
#include <string_view>

#include "internal/repository/core/store.h"

namespace orvella::pg {
class Tx;
}  // namespace orvella::pg

namespace orvella::repository {

// Sets omr_status of the submission ("queued", "failed"). One statement.
void SetSubmissionOmrStatus(Store& store, int64_t submission_id, std::string_view omr_status);

// Inside the caller's transaction: omr_score and omr_status set, and score set to the same value
// unless the submission's grading is finalized (a final grade keeps its score).
void SaveSubmissionOmrScore(pg::Tx& tx, int64_t submission_id, int score,
                            std::string_view omr_status);

}  // namespace orvella::repository
