// A terminal's hand-in with its row in the session: the submission finished by the submissions
// store (submissions/submission.h) and the terminal's session_devices row marked "submitted".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/submissions/submission.h"

namespace orvella::pg {
class Tx;
}  // namespace orvella::pg

namespace orvella::repository {

// The terminal finishes: its row still "uploading" becomes "submitted" (submitted_at now; the
// candidate and its student identity written when given). SubmissionNotFinishable when there is
// no such row. The terminal's session_devices row becomes "submitted" (a failure there is not
// reported). Returns the submission's ID.
int64_t FinishSubmission(Store& store, int64_t session_id, std::string_view device_id,
                         std::optional<int64_t> exam_candidate_id);

// Force finish of one terminal: its row "uploading" or "submitted" becomes "submitted"
// (submitted_at kept when set); SubmissionNotFound otherwise (reviewed and voided rows are left
// alone). The terminal's session_devices row becomes "submitted" (failure not reported).
void ForceFinishSubmission(Store& store, int64_t session_id, std::string_view device_id,
                           std::optional<int64_t> exam_candidate_id);

// The end of an exam, the forced submission of a whole exam, the automatic end of a timed exam:
// every row of the session still "uploading" becomes "submitted" (reviewed, voided and submitted
// rows keep their status and times). Returns the number of rows changed. Then every
// session_devices row of the session not "submitted" becomes "submitted" (a failure of that
// second statement is not reported).
int64_t ForceFinishAllSubmissions(Store& store, int64_t session_id);

// ForceFinishAllSubmissions of several sessions inside the caller's transaction (both
// statements); for a start that replaces running exams. Returns the rows of submissions changed.
int64_t ForceFinishAllSubmissions(pg::Tx& tx, const std::vector<int64_t>& session_ids);

}  // namespace orvella::repository
