// The AI scoring queue (ai_grading_jobs, at most one job per submission) and its results
// (ai_grading_results, at most one per submission). A finished exam submission whose experiment
// has an AI scoring code gets a job; the worker claims due jobs with row locks that skip rows
// locked by another claim, and every step of a job is mirrored in the submission's
// ai_grading_status (submissions/ai_status.h).
//
// Job status: "pending" → "preparing" (claimed) → "processing" (the service took the archive) →
// "completed"; a failed attempt goes back to "pending" after a growing delay while attempts
// remain, else to "failed". A job still "preparing" or "processing" long after its time budget
// (its worker is gone) counts one failed attempt at the next claim. "submitted" is recognised
// (left alone by enqueueing, counted with "processing") but never written.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"

namespace orvella::repository {

inline constexpr char kAIJobPending[] = "pending";
inline constexpr char kAIJobPreparing[] = "preparing";
inline constexpr char kAIJobProcessing[] = "processing";
inline constexpr char kAIJobCompleted[] = "completed";
inline constexpr char kAIJobFailed[] = "failed";

// The submission file role of the scored video: that of the "top" camera.
inline constexpr char kAIVideoFileRole[] = "video_main";
inline constexpr int kDefaultAIMaxRetries = 3;

struct AIGradingJob {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t submission_id = 0;
  int64_t exam_task_id = 0;
  std::string exp_code;
  std::string status;
  std::string algo_task_id;
  std::string algo_base_url;
  std::string video_file_role;
  int attempt = 0;
  int max_retries = 0;
  std::string error_message;
  TimePoint queued_at;
  std::optional<TimePoint> started_at;
  std::optional<TimePoint> completed_at;
  TimePoint next_retry_at;
  TimePoint created_at;
  TimePoint updated_at;
};

struct AIGradingResult {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t submission_id = 0;
  std::optional<int64_t> total_score;
  std::string rubric_scores;  // JSON text
  std::string step_scores;    // JSON text
  std::string markdown_report;
  std::string raw_result;  // JSON text; "" when none
  std::optional<double> elapsed_sec;
  std::string model_version;
  std::optional<TimePoint> scored_at;  // none when saving: now
};

struct AIGradingTaskStats {
  int64_t queued = 0;
  int64_t preparing = 0;
  int64_t processing = 0;
  int64_t completed = 0;
  int64_t failed = 0;
  int64_t total = 0;
};

// What queueing needs to know of a submission. `skip_reason` is "" when it qualifies, else
// "not_exam_session", "no_exam_task", "ai_grading_disabled" or "missing_ai_exp_code".
struct AIGradingEnqueueContext {
  int64_t submission_id = 0;
  int64_t exam_task_id = 0;
  std::string exp_code;
  bool enabled = true;  // the exam task's switch (on when the task has no value)
  std::string video_file_role;
  std::string session_type;
  std::string skip_reason;
};

// A retry of a submission that does not qualify: "cannot enqueue: <reason>".
class AIGradingNotQueueable : public Refusal {
 public:
  explicit AIGradingNotQueueable(const std::string& reason)
      : Refusal(kInvalid, "cannot enqueue: " + reason) {}
};

// One statement: the submission's session type, the exam task of its session (the session's own
// exam slot by the session rule, at most one), the task's switch and the experiment's scoring
// code. Throws NotFound when the submission or its session does not exist.
AIGradingEnqueueContext ResolveAIGradingEnqueueContext(Store& store, int64_t submission_id);

// Queues the submission's job. A submission that does not qualify gets no job and the status
// "none" (no scoring code) or "skipped". A new job is pending at once; an existing one that is
// pending or failed with attempts left is renewed (attempts kept); one in flight, completed or
// with its attempts used up stays as it is. The submission shows "queued" when the job is
// claimable, else the state of its job. A max_retries below 1 is 3.
void EnqueueAIGradingJob(Store& store, int64_t submission_id, const std::string& base_url,
                         int max_retries);

// Queues the submission's job again whatever its state: pending now, attempts reset, the task ID,
// error and times cleared (its video file role and allowed attempts kept). Throws NotFound, or
// AIGradingNotQueueable for a submission that does not qualify.
void RetryAIGradingJob(Store& store, int64_t submission_id, const std::string& base_url,
                       int max_retries);

// In one transaction: jobs in flight whose last change is older than `stale_after` count one
// failed attempt (their worker is gone; error "context deadline exceeded"); then at most `limit`
// (1 when below 1) due jobs with attempts left, lowest ID first, become "preparing". Their
// submissions' statuses follow after the commit, best effort. Returns the claimed jobs.
std::vector<AIGradingJob> ClaimPendingAIGradingJobs(Store& store, int limit,
                                                    std::chrono::seconds stale_after);

// The delay before the next attempt after the n-th failed one: 60, 120, 240, 480, then 960 s.
std::chrono::seconds AIGradingRetryDelay(int n);

// A failed attempt: "pending" (submission "queued") while attempts remain, else "failed"
// (submission "failed"), with the attempt counted, the message and the next due time. Both
// updates run; the first failure is rethrown.
void MarkAIGradingJobFailed(Store& store, const AIGradingJob& job, const std::string& message);

// The service accepted the archive: "processing" with its task ID (kept when `task_id` is empty);
// the submission "scoring".
void MarkAIGradingJobProcessing(Store& store, const AIGradingJob& job, const std::string& task_id);

// "completed", the error cleared; the submission "done".
void MarkAIGradingJobCompleted(Store& store, const AIGradingJob& job);

// Inserts or replaces the submission's result; empty rubric scores are stored as "{}" and empty
// step scores as "[]".
void SaveAIGradingResult(Store& store, const AIGradingResult& result);

// The submission's result, none when it has none.
std::optional<AIGradingResult> GetAIGradingResult(Store& store, int64_t submission_id);

// The job counts of an exam task ("pending" as queued, "submitted" with processing).
AIGradingTaskStats GetExamTaskAIGradingStats(Store& store, int64_t exam_task_id);

}  // namespace orvella::repository
