/*
 * Stores what answer-card recognition found in the submission's row, either the state alone or the
 * state together with the score.
 */
#include "internal/repository/submissions/submission_omr.h"

#include <string>

#include "platform/pg/pg.h"

namespace orvella::repository {

void SetSubmissionOmrStatus(Store& store, int64_t submission_id, std::string_view omr_status) {
  store.pool.Exec("UPDATE submissions SET omr_status = $2, updated_at = now() WHERE id = $1",
                  submission_id, std::string(omr_status));
}

void SaveSubmissionOmrScore(pg::Tx& tx, int64_t submission_id, int score,
                            std::string_view omr_status) {
  // The CASE reads the row as it was: given 75, a finalized row at 88 keeps score 88 and gets
  // omr_score 75.
  pg::Exec(tx,
           "UPDATE submissions SET omr_score = $2, omr_status = $3,"
           " score = CASE WHEN grading_status = 'finalized' THEN score ELSE $2 END,"
           " updated_at = now() WHERE id = $1",
           submission_id, score, std::string(omr_status));
}

}  // namespace orvella::repository
