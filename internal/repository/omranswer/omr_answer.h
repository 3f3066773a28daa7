// The answer-card recognition queue (omr_answer_jobs) and the questions each job recognised
// (omr_answer_results): who qualifies for a job, enqueueing (a newer job of a seat supersedes its
// unfinished ones), the claim of due jobs, failed attempts, the saving of a job's results into the
// seat's answer sheet and submission, and the staff's review reads.
//
// Job statuses: "pending" → "processing" (claim) → "done" (results saved), or back to "pending"
// after a failed attempt while attempts remain, else "failed"; "pending", "processing" and
// "failed" → "superseded" when a newer job of the seat is queued.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/savepoints.h"
#include "internal/repository/core/store.h"

namespace orvella::repository {

inline constexpr char kOmrJobPending[] = "pending";
inline constexpr char kOmrJobProcessing[] = "processing";
inline constexpr char kOmrJobDone[] = "done";
inline constexpr char kOmrJobFailed[] = "failed";
inline constexpr char kOmrJobSuperseded[] = "superseded";

// The recognition state of a sheet and a submission.
inline constexpr char kOmrQueued[] = "queued";
inline constexpr char kOmrDone[] = "done";
inline constexpr char kOmrNeedsReview[] = "needs_review";
inline constexpr char kOmrFailed[] = "failed";

// Why a seat gets no job; "" when it qualifies.
inline constexpr char kOmrSkipNoSeat[] = "no_seat";
inline constexpr char kOmrSkipNotExam[] = "not_exam";
inline constexpr char kOmrSkipNoExamTask[] = "no_exam_task";
inline constexpr char kOmrSkipTaskOff[] = "omr_disabled_task";
inline constexpr char kOmrSkipNoPaper[] = "no_question_bank";
inline constexpr char kOmrSkipBankOff[] = "omr_disabled_bank";
inline constexpr char kOmrSkipNoLayout[] = "missing_layout";
inline constexpr char kOmrSkipNoKey[] = "missing_object_key";

struct OmrEnqueueContext {
  int64_t session_id = 0;
  int64_t seat_id = 0;
  std::string device_id;
  int64_t submission_id = 0;
  int64_t question_bank_id = 0;
  std::string layout_json;  // raw JSON
  std::string layout_id;
  int64_t exam_task_id = 0;
  std::string skip_reason;
};

struct OmrAnswerJob {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t session_id = 0;
  int64_t seat_id = 0;
  std::optional<int64_t> submission_id;
  int64_t question_bank_id = 0;
  std::string answer_card_key;
  std::string layout_id;
  std::string status;
  std::string algo_base_url;
  int retry_count = 0;
  int max_retries = 0;
  std::string error_message;
  TimePoint created_at;
  TimePoint updated_at;
  std::optional<TimePoint> started_at;
  std::optional<TimePoint> finished_at;
};

struct OmrAnswerResult {
  int64_t job_id = 0;
  int64_t session_id = 0;
  int64_t seat_id = 0;
  std::string question_key;
  std::string detected_answer;  // raw JSON; "" or "null" stores SQL null
  float confidence = 0;
  bool needs_review = false;
};

// The seat's qualification for a job: the terminal's seat, an exam session of an exam task with
// recognition on (the session rule), the seat's paper with recognition on and a layout, and a
// non-blank object key; the first that fails is the skip reason. Throws the session read's
// NotFound and the paper settings' errors.
OmrEnqueueContext ResolveOmrEnqueueContext(Store& store, int64_t session_id,
                                           std::string_view device_id, int64_t submission_id,
                                           std::string_view object_key);

// Supersedes the seat's unfinished jobs (a failure there is ignored), inserts the new "pending"
// job (max_retries 3 when below 1; throws on failure), then marks the seat's sheet and the
// submission "queued" (failures ignored). A context with a skip reason does nothing.
void EnqueueOmrAnswerJob(Store& store, const OmrEnqueueContext& ctx, std::string_view object_key,
                         std::string_view base_url, int max_retries);

// Whether the seat has a job not superseded that is "pending", "processing" or "done".
bool HasActiveOmrAnswerJob(Store& store, int64_t session_id, int64_t seat_id);

// The object key of the submission's latest file of the role; none when it has none.
std::optional<std::string> LatestSubmissionFileKey(Store& store, int64_t submission_id,
                                                   std::string_view file_role);

// Claims up to `limit` (1 when not above 0) due jobs, oldest first, skipping rows another claim
// holds; they are "processing" with started_at now. One statement.
std::vector<OmrAnswerJob> ClaimPendingOmrAnswerJobs(Store& store, int limit);

// A failed attempt of a claimed job: one attempt counted, the message kept, "pending" while
// attempts remain, else "failed" (the sheet and the submission then "failed" too, best effort).
// A job no longer processing or superseded meanwhile is left as it is. Throws on the job update.
void MarkOmrJobFailed(Store& store, const OmrAnswerJob& job, std::string_view message);

// Jobs "processing" since before now - `budget` (their run was lost): treated as one failed
// attempt each, with the message "processing timed out". Returns how many were changed.
int RequeueStaleOmrAnswerJobs(Store& store, std::chrono::seconds budget);

// What a finished recognition saves.
struct OmrJobOutcome {
  std::vector<OmrAnswerResult> results;
  std::string status;            // "done" or "needs_review"
  std::string omr_answers_json;  // the recognised answers
  std::string merged_answers_json;
  int objective_score = 0;
};

// In one transaction: the job's row locked first; a job superseded or no longer processing saves
// nothing (false). Otherwise its result rows replaced, the seat's sheet and the submission updated
// (a finalized submission keeps its score) and the job "done". True when saved.
bool SaveOmrJobResults(Store& store, const OmrAnswerJob& job, const OmrJobOutcome& outcome);

struct OmrReviewItem {
  int64_t session_id = 0;
  int64_t seat_id = 0;
  std::string seat_no;
  std::string omr_status;
  int omr_objective_score = 0;
  int64_t submission_id = 0;
  int omr_score = 0;
};

// The recognised sheets of the task's exam sessions (the session rule), each with every
// submission of its session at the sheet's seat number (none: submission 0), by seat number,
// sheets without a seat last. One statement.
std::vector<OmrReviewItem> ListOmrReviewByTask(Store& store, int64_t exam_task_id);

struct OmrReviewQuestion {
  std::string question_key;
  std::string detected_answer;  // raw JSON, "null" when none
  float confidence = 0;
  bool needs_review = false;
};

// The result rows of the seat's latest "done" job in the session, by question key. One statement.
std::vector<OmrReviewQuestion> ListOmrAnswerResultsBySeat(Store& store, int64_t session_id,
                                                          int64_t seat_id);

// The re-initialisation's statement: reviewers let go of.
TolerantStatement DetachOmrReviewers();

}  // namespace orvella::repository
