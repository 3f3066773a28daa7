/*
 * Moves scoring jobs through their states with SQL upserts and updates, and copies the outcome to
 * the submission's own status in a separate step. Queueing and retrying first resolve whether the
 * submission qualifies, then write its job row; claiming hands out copies of job rows, which the
 * Mark functions take back to record how the attempt went. The queue's state lives in the tables,
 * not in memory, and row locks keep concurrent claims apart. Because job and submission are
 * written separately, the submission's status can lag behind its job. Saving a result does not
 * touch the job, so completion has to be marked by its own call.
 */
#include "internal/repository/aigrading/ai_grading.h"

#include <algorithm>
#include <exception>
#include <string>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/examplanning/exam_session_rule.h"
#include "internal/repository/submissions/ai_status.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

// The order here is a contract with ScanJob, which reads by position from 0 (id) to 16
// (updated_at). A column added, dropped or moved must change in both places.
const std::string& JobColumns() {
  static const std::string kCols =
      "id, submission_id, exam_task_id, exp_code, status, algo_task_id, algo_base_url,"
      " video_file_role, attempt, max_retries, COALESCE(error_message, ''), " +
      pg::Micros("queued_at") + ", " + pg::Micros("started_at") + ", " +
      pg::Micros("completed_at") + ", " + pg::Micros("next_retry_at") + ", " +
      pg::Micros("created_at") + ", " + pg::Micros("updated_at");
  return kCols;
}

AIGradingJob ScanJob(const pg::Row& r) {
  // started_at and completed_at are NULL until the job gets that far, hence the optional readers.
  // error_message needs no such care because the column list already turns NULL into ''.
  AIGradingJob j;
  j.id = r[0].as<int64_t>();
  j.submission_id = r[1].as<int64_t>();
  j.exam_task_id = r[2].as<int64_t>();
  j.exp_code = r[3].as<std::string>();
  j.status = r[4].as<std::string>();
  j.algo_task_id = r[5].as<std::string>();
  j.algo_base_url = r[6].as<std::string>();
  j.video_file_role = r[7].as<std::string>();
  j.attempt = static_cast<int>(r[8].as<int64_t>());
  j.max_retries = static_cast<int>(r[9].as<int64_t>());
  j.error_message = r[10].as<std::string>();
  j.queued_at = pg::Time(r[11]);
  j.started_at = pg::OptTime(r[12]);
  j.completed_at = pg::OptTime(r[13]);
  j.next_retry_at = pg::Time(r[14]);
  j.created_at = pg::Time(r[15]);
  j.updated_at = pg::Time(r[16]);
  return j;
}

// The submission's status for the state its job is in.
const char* SubmissionStatusOfJob(const std::string& status, int attempt, int max_retries) {
  // Claiming requires attempt < max_retries, so a pending job at 3 of 3 would never be picked up
  // and shows as failed rather than queued.
  if (status == kAIJobPending) {
    return attempt < max_retries ? kAIStatusQueued : kAIStatusFailed;
  }
  if (status == kAIJobPreparing) return kAIStatusPreparing;
  if (status == kAIJobProcessing || status == "submitted") return kAIStatusScoring;
  if (status == kAIJobCompleted) return kAIStatusDone;
  // Covers "failed" and also a status this function does not recognise.
  return kAIStatusFailed;
}

// Runs every step; the first failure is rethrown once all have run.
template <class... F>
void RunAll(F&&... steps) {
  // Lets a job update and its submission update both be tried even when one of them throws. Steps
  // run left to right; a second failure is dropped in favour of the first.
  std::exception_ptr first;
  auto run = [&first](auto& step) {
    try {
      step();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  };
  (run(steps), ...);
  if (first) std::rethrow_exception(first);
}

int NormalRetries(int max_retries) { return max_retries < 1 ? kDefaultAIMaxRetries : max_retries; }

// The delay of the n-th failed attempt in SQL, n being the expression given.
std::string DelaySQL(const std::string& n) {
  // SQL twin of AIGradingRetryDelay; change both together. LEAST caps the exponent, so n = 1 gives
  // 60 s, n = 3 gives 240 s and n = 7 still gives 960 s. The expression is pasted in as text, so
  // it must be fixed SQL over columns, not input.
  return "make_interval(secs => 30 * power(2, LEAST(" + n + ", 5)))";
}

constexpr char kDeadlineText[] = "context deadline exceeded";

}  // namespace

AIGradingEnqueueContext ResolveAIGradingEnqueueContext(Store& store, int64_t submission_id) {
  static const std::string kSql =
      "SELECT s.session_type, COALESCE(sc.task_id, 0), COALESCE(t.ai_grading_enabled, true),"
      " COALESCE(e.ai_exp_code, '')"
      " FROM submissions sub JOIN sessions s ON s.id = sub.session_id"
      " LEFT JOIN LATERAL " +
      ExamScopeSQL("s.id") +
      " sc ON true"
      " LEFT JOIN exam_tasks t ON t.id = sc.task_id"
      " LEFT JOIN experiments e ON e.id = s.experiment_id"
      " WHERE sub.id = $1";
  pg::Result rows = store.pool.Query(kSql, submission_id);
  // The left joins keep the row when task or experiment is absent, so an empty result means the
  // inner join of submission and session found nothing.
  if (rows.empty()) throw NotFound();
  AIGradingEnqueueContext ctx;
  ctx.submission_id = submission_id;
  ctx.session_type = rows[0][0].as<std::string>();
  ctx.exam_task_id = rows[0][1].as<int64_t>();
  ctx.enabled = rows[0][2].as<bool>();
  ctx.exp_code = rows[0][3].as<std::string>();
  ctx.video_file_role = kAIVideoFileRole;
  // The first test that fails names the reason. A task ID of 0 is the COALESCE value for a session
  // without a task. A code of blanks counts as missing, though exp_code itself is kept untrimmed.
  if (ctx.session_type != "exam") {
    ctx.skip_reason = "not_exam_session";
  } else if (ctx.exam_task_id == 0) {
    ctx.skip_reason = "no_exam_task";
  } else if (!ctx.enabled) {
    ctx.skip_reason = "ai_grading_disabled";
  } else if (text::TrimSpace(ctx.exp_code).empty()) {
    ctx.skip_reason = "missing_ai_exp_code";
  }
  return ctx;
}

void EnqueueAIGradingJob(Store& store, int64_t submission_id, const std::string& base_url,
                         int max_retries) {
  // Runs outside the try below, so NotFound reaches the caller, while a failure to store the
  // skipped status does not.
  const AIGradingEnqueueContext ctx = ResolveAIGradingEnqueueContext(store, submission_id);
  if (!ctx.skip_reason.empty()) {
    try {
      SetSubmissionAIGradingStatus(store, submission_id,
                                   ctx.skip_reason == "missing_ai_exp_code" ? kAIStatusNone
                                                                            : kAIStatusSkipped);
    } catch (const std::exception& e) {
      SkipStep("set ai grading status", e, {{"submission_id", submission_id}});
      // best effort: the submission simply shows no scoring
    }
    return;
  }
  // A job is renewed only while it can still run: in flight, completed and used-up jobs stay.
  // The job's state after the statement comes back either way (the row written, else the row as
  // it stands).
  static const std::string kSql =
      "WITH up AS ("
      " INSERT INTO ai_grading_jobs (submission_id, exam_task_id, exp_code, status,"
      " algo_base_url, video_file_role, max_retries, attempt, next_retry_at, queued_at)"
      " VALUES ($1, $2, $3, 'pending', $4, $5, $6, 0, now(), now())"
      " ON CONFLICT (submission_id) DO UPDATE SET exam_task_id = EXCLUDED.exam_task_id,"
      " exp_code = EXCLUDED.exp_code, algo_base_url = EXCLUDED.algo_base_url,"
      " video_file_role = EXCLUDED.video_file_role, status = 'pending', error_message = '',"
      " next_retry_at = now(), updated_at = now()"
      " WHERE ai_grading_jobs.status NOT IN ('completed', 'processing', 'preparing', 'submitted')"
      " AND ai_grading_jobs.attempt < ai_grading_jobs.max_retries"
      " RETURNING status, attempt, max_retries)"
      " SELECT status, attempt, max_retries FROM up"
      " UNION ALL SELECT status, attempt, max_retries FROM ai_grading_jobs"
      " WHERE submission_id = $1 AND NOT EXISTS (SELECT 1 FROM up)";
  // Both halves of the statement read the same snapshot, so the final SELECT cannot see what the
  // upsert wrote; that is why the upsert returns its own row and NOT EXISTS keeps the old row from
  // appearing beside it. A job failed at 1 of 3 becomes pending and due now, still at attempt 1.
  // max_retries matters only for a new row, since the conflict branch leaves it alone.
  pg::Result rows = store.pool.Query(kSql, submission_id, ctx.exam_task_id, ctx.exp_code, base_url,
                                     ctx.video_file_role, NormalRetries(max_retries));
  // Possible when another transaction inserts the job after this statement's snapshot and the
  // renewal condition rejects that row: neither half then returns anything, and the submission's
  // status is left as it is.
  if (rows.empty()) return;
  SetSubmissionAIGradingStatus(store, submission_id,
                               SubmissionStatusOfJob(rows[0][0].as<std::string>(),
                                                     static_cast<int>(rows[0][1].as<int64_t>()),
                                                     static_cast<int>(rows[0][2].as<int64_t>())));
}

void RetryAIGradingJob(Store& store, int64_t submission_id, const std::string& base_url,
                       int max_retries) {
  const AIGradingEnqueueContext ctx = ResolveAIGradingEnqueueContext(store, submission_id);
  // Unlike enqueueing, a refusal here is thrown and leaves the submission's status unchanged.
  if (!ctx.skip_reason.empty()) throw AIGradingNotQueueable(ctx.skip_reason);
  store.pool.Exec(
      "INSERT INTO ai_grading_jobs (submission_id, exam_task_id, exp_code, status,"
      " algo_base_url, video_file_role, max_retries, attempt, next_retry_at, queued_at)"
      " VALUES ($1, $2, $3, 'pending', $4, $5, $6, 0, now(), now())"
      " ON CONFLICT (submission_id) DO UPDATE SET exam_task_id = EXCLUDED.exam_task_id,"
      " exp_code = EXCLUDED.exp_code, algo_base_url = EXCLUDED.algo_base_url,"
      " status = 'pending', attempt = 0, error_message = '', algo_task_id = '',"
      " next_retry_at = now(), started_at = NULL, completed_at = NULL, updated_at = now()",
      submission_id, ctx.exam_task_id, ctx.exp_code, base_url, ctx.video_file_role,
      NormalRetries(max_retries));
  // No read-back is needed: the conflict branch has no condition and sets attempt to 0, and jobs
  // are inserted with max_retries of at least 1, so the job is claimable.
  SetSubmissionAIGradingStatus(store, submission_id, kAIStatusQueued);
}

std::vector<AIGradingJob> ClaimPendingAIGradingJobs(Store& store, int limit,
                                                    std::chrono::seconds stale_after) {
  // Right-hand sides in an UPDATE see the old row, so each "attempt + 1" is the same new count. A
  // stale job at attempt 2 of 3 reaches 3, fails the 3 < 3 test and becomes failed.
  static const std::string kRecover =
      "UPDATE ai_grading_jobs SET attempt = attempt + 1,"
      " status = CASE WHEN attempt + 1 < max_retries THEN 'pending' ELSE 'failed' END,"
      " error_message = $2, next_retry_at = now() + " +
      DelaySQL("attempt + 1") +
      ", updated_at = now()"
      " WHERE id IN (SELECT id FROM ai_grading_jobs"
      " WHERE status IN ('preparing', 'processing')"
      " AND updated_at < now() - make_interval(secs => $1) FOR UPDATE SKIP LOCKED)"
      " RETURNING submission_id, status";
  // "failed" is accepted beside "pending", but the attempt test keeps used-up jobs out. COALESCE
  // preserves the time of the first claim across later attempts.
  static const std::string kClaim =
      "UPDATE ai_grading_jobs SET status = 'preparing',"
      " started_at = COALESCE(started_at, now()), updated_at = now()"
      " WHERE id IN (SELECT id FROM ai_grading_jobs"
      " WHERE status IN ('pending', 'failed') AND next_retry_at <= now()"
      " AND attempt < max_retries ORDER BY id LIMIT $1 FOR UPDATE SKIP LOCKED)"
      " RETURNING " +
      JobColumns();
  std::vector<int64_t> requeued, failed;
  std::vector<AIGradingJob> jobs;
  store.pool.WithTx([&](pg::Work& tx) {
    // Recovery comes first, yet its jobs are not claimed in the same pass: their next_retry_at
    // lies at least 60 s after now(), which stays fixed within a transaction. The returned status
    // is the new one and decides which list the submission joins. A negative age is treated as 0.
    for (const pg::Row& r :
         pg::Exec(tx, kRecover, static_cast<int64_t>(std::max<int64_t>(stale_after.count(), 0)),
                  std::string(kDeadlineText))) {
      (r[1].as<std::string>() == kAIJobPending ? requeued : failed).push_back(r[0].as<int64_t>());
    }
    for (const pg::Row& r : pg::Exec(tx, kClaim, std::max(limit, 1))) jobs.push_back(ScanJob(r));
  });
  // ORDER BY in the subquery only picks which rows are claimed; RETURNING promises no order, so
  // the jobs are sorted here.
  std::sort(jobs.begin(), jobs.end(),
            [](const AIGradingJob& a, const AIGradingJob& b) { return a.id < b.id; });
  std::vector<int64_t> claimed;
  for (const AIGradingJob& j : jobs) claimed.push_back(j.submission_id);
  // The submissions follow their jobs, best effort.
  try {
    // Runs after the commit so that a failed status write cannot undo a claim. Each list is tried
    // even if an earlier one fails.
    RunAll([&] { SetSubmissionsAIGradingStatus(store, requeued, kAIStatusQueued); },
           [&] { SetSubmissionsAIGradingStatus(store, failed, kAIStatusFailed); },
           [&] { SetSubmissionsAIGradingStatus(store, claimed, kAIStatusPreparing); });
  } catch (const std::exception& e) {
    // The error is swallowed because the jobs are already "preparing" in the database; without
    // returning them, they would sit idle until counted as stale.
    SkipStep("set ai grading statuses", e);
  }
  return jobs;
}

std::chrono::seconds AIGradingRetryDelay(int n) {
  // The clamp bounds the shift: n = 1 gives 30 << 1 = 60, n = 5 or more gives 30 << 5 = 960, and a
  // negative n, which would be an undefined shift, is treated as 0.
  return std::chrono::seconds(30 << std::clamp(n, 0, 5));
}

void MarkAIGradingJobFailed(Store& store, const AIGradingJob& job, const std::string& message) {
  // Counted from the caller's copy of the job, not the row, so repeating the call with the same
  // copy writes the same number. With attempt 2 of 3, n is 3 and the job ends as failed; it still
  // gets a due time, but the claim's attempt test ignores it.
  const int n = job.attempt + 1;
  const bool again = n < job.max_retries;
  RunAll(
      [&] {
        store.pool.Exec(
            "UPDATE ai_grading_jobs SET status = $2, attempt = $3, error_message = $4,"
            " next_retry_at = now() + make_interval(secs => $5), updated_at = now()"
            " WHERE id = $1",
            job.id, again ? kAIJobPending : kAIJobFailed, n, message,
            static_cast<int64_t>(AIGradingRetryDelay(n).count()));
      },
      [&] {
        SetSubmissionAIGradingStatus(store, job.submission_id,
                                     again ? kAIStatusQueued : kAIStatusFailed);
      });
}

void MarkAIGradingJobProcessing(Store& store, const AIGradingJob& job, const std::string& task_id) {
  RunAll(
      [&] {
        // Stamping updated_at also restarts the staleness clock that ClaimPendingAIGradingJobs
        // measures, giving the processing stage its own full allowance.
        store.pool.Exec(
            "UPDATE ai_grading_jobs SET status = 'processing',"
            " algo_task_id = CASE WHEN $2 = '' THEN algo_task_id ELSE $2 END,"
            " updated_at = now() WHERE id = $1",
            job.id, task_id);
      },
      [&] { SetSubmissionAIGradingStatus(store, job.submission_id, kAIStatusScoring); });
}

void MarkAIGradingJobCompleted(Store& store, const AIGradingJob& job) {
  // Plain sequence instead of RunAll: if this update throws, the submission is not shown as done.
  store.pool.Exec(
      "UPDATE ai_grading_jobs SET status = 'completed', completed_at = now(),"
      " error_message = '', updated_at = now() WHERE id = $1",
      job.id);
  SetSubmissionAIGradingStatus(store, job.submission_id, kAIStatusDone);
}

void SaveAIGradingResult(Store& store, const AIGradingResult& r) {
  // An empty string is not valid JSON and would make the ::json casts fail, so empty scores get an
  // empty object or array, and an empty raw result becomes NULL.
  const std::string rubric = r.rubric_scores.empty() ? "{}" : r.rubric_scores;
  const std::string steps = r.step_scores.empty() ? "[]" : r.step_scores;
  const std::optional<std::string> raw =
      r.raw_result.empty() ? std::nullopt : std::optional<std::string>(r.raw_result);
  // The fallback time comes from this process's clock, whereas updated_at comes from the
  // database's.
  const std::string scored =
      text::FormatRFC3339Nano(r.scored_at.value_or(std::chrono::system_clock::now()));
  store.pool.Exec(
      "INSERT INTO ai_grading_results (submission_id, total_score, rubric_scores, step_scores,"
      " markdown_report, raw_result, elapsed_sec, model_version, scored_at, updated_at)"
      " VALUES ($1, $2, $3::json, $4::json, $5, $6::json, $7, $8,"
      " $9::timestamptz, now())"
      " ON CONFLICT (submission_id) DO UPDATE SET total_score = EXCLUDED.total_score,"
      " rubric_scores = EXCLUDED.rubric_scores, step_scores = EXCLUDED.step_scores,"
      " markdown_report = EXCLUDED.markdown_report, raw_result = EXCLUDED.raw_result,"
      " elapsed_sec = EXCLUDED.elapsed_sec, model_version = EXCLUDED.model_version,"
      " scored_at = EXCLUDED.scored_at, updated_at = now()",
      r.submission_id, r.total_score, rubric, steps, r.markdown_report, raw, r.elapsed_sec,
      r.model_version, scored);
}

std::optional<AIGradingResult> GetAIGradingResult(Store& store, int64_t submission_id) {
  static const std::string kSql =
      "SELECT submission_id, total_score, rubric_scores::text, step_scores::text,"
      " markdown_report, COALESCE(raw_result::text, ''), elapsed_sec, model_version, " +
      pg::Micros("scored_at") + " FROM ai_grading_results WHERE submission_id = $1";
  pg::Result rows = store.pool.Query(kSql, submission_id);
  if (rows.empty()) return std::nullopt;
  const pg::Row r = rows[0];
  AIGradingResult out;
  // Reads by position, so it must follow the SELECT list. A raw result stored as NULL comes back
  // as "", while scores saved empty come back as "{}" and "[]".
  out.submission_id = r[0].as<int64_t>();
  out.total_score = pg::OptInt(r[1]);
  out.rubric_scores = r[2].as<std::string>();
  out.step_scores = r[3].as<std::string>();
  out.markdown_report = r[4].as<std::string>();
  out.raw_result = r[5].as<std::string>();
  out.elapsed_sec = pg::OptFloat(r[6]);
  out.model_version = r[7].as<std::string>();
  out.scored_at = pg::Time(r[8]);
  return out;
}

AIGradingTaskStats GetExamTaskAIGradingStats(Store& store, int64_t exam_task_id) {
  // An aggregate without GROUP BY yields one row even when nothing matches, so a task without jobs
  // gets zeros.
  pg::Row r = store.pool.QueryRow(
      "SELECT COUNT(*) FILTER (WHERE status = 'pending'),"
      " COUNT(*) FILTER (WHERE status = 'preparing'),"
      " COUNT(*) FILTER (WHERE status IN ('processing', 'submitted')),"
      " COUNT(*) FILTER (WHERE status = 'completed'),"
      " COUNT(*) FILTER (WHERE status = 'failed'), COUNT(*)"
      " FROM ai_grading_jobs WHERE exam_task_id = $1",
      exam_task_id);
  // Filled by position: the counts must stay in the order of the struct's fields. The total also
  // includes jobs whose status matches none of the filters.
  return AIGradingTaskStats{r[0].as<int64_t>(), r[1].as<int64_t>(), r[2].as<int64_t>(),
                            r[3].as<int64_t>(), r[4].as<int64_t>(), r[5].as<int64_t>()};
}

}  // namespace orvella::repository
