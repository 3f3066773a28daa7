/*
 * Runs the AI grading store functions against database rows and checks the JSON form of a result.
 * The store tests seed a submission through the fixture, call the functions under test, then read
 * the job and the submission back. A job's status and its submission's ai_grading_status are
 * separate columns that have to move together, so many tests check both. Jobs get their states
 * either from the real calls or from direct SQL where a state is hard to reach, such as a worker
 * that went away.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "internal/repository/aigrading/ai_grading.h"
#include "internal/repository/aigrading/ai_grading_json.h"
#include "internal/repository/submissions/submission.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// The time a claimed job may stay in flight, as passed to the claim. At one hour, a job claimed
// within a test is far inside it and one set back 90 minutes is past it.
constexpr std::chrono::seconds kLongAgo{3600};

// The defaults describe a submission that qualifies for grading, so a test overrides one field to
// break one condition. task_switch has no effect when slot is false, because no task is inserted
// then.
struct Seed {
  std::string session_type = "exam";
  bool slot = true;                 // the session is its exam slot's own session
  std::optional<bool> task_switch;  // the task's ai_grading_enabled (NULL when none)
  std::optional<std::string> exp_code = std::string("PHY-01");
};
// The IDs of the seeded rows; task stays 0 when the seed has no slot.
struct Made {
  int64_t submission = 0, task = 0, session = 0;
};

// Rows are written with SQL: exam tasks with a given switch, slots holding a session, and jobs in
// exact states are what no single store function writes.
class AIGradingStore : public testing::StoreSuite {
 protected:
  // The tables these tests write, ordered so that a table holding another's ID comes before the
  // table it points to.
  AIGradingStore()
      : StoreSuite({"ai_grading_results", "ai_grading_jobs", "submission_files", "submissions",
                    "exam_slot_group_sessions", "exam_slots", "exam_groups", "exam_tasks",
                    "sessions", "experiments", "labs"}) {}

  // Inserts from the lab down to the submission, since the later rows store the IDs of the earlier
  // ones. A call makes a new lab, experiment, session and, with a slot, a new task, so submissions
  // from separate calls share neither session nor task.
  static Made Submission(const Seed& s = {}) {
    const int64_t lab =
        pool().QueryRow("INSERT INTO labs (name) VALUES ('R') RETURNING id")[0].as<int64_t>();
    const int64_t exp = pool()
                            .QueryRow(
                                "INSERT INTO experiments (name, ai_exp_code) VALUES"
                                " ('E', $1) RETURNING id",
                                s.exp_code)[0]
                            .as<int64_t>();
    Made m;
    m.session = pool()
                    .QueryRow(
                        "INSERT INTO sessions (session_type, status, title, lab_id,"
                        " experiment_id) VALUES ($1, 'finished', 'S', $2, $3) RETURNING id",
                        s.session_type, lab, exp)[0]
                    .as<int64_t>();
    // This branch is the session's only link to an exam task; without it the lookup has nothing to
    // find and reports no_exam_task.
    if (s.slot) {
      m.task = pool()
                   .QueryRow(
                       "INSERT INTO exam_tasks (name, ai_grading_enabled) VALUES ('T', $1)"
                       " RETURNING id",
                       s.task_switch)[0]
                   .as<int64_t>();
      const int64_t group = pool()
                                .QueryRow(
                                    "INSERT INTO exam_groups (exam_task_id, lab_id)"
                                    " VALUES ($1, $2) RETURNING id",
                                    m.task, lab)[0]
                                .as<int64_t>();
      pool().Exec(
          "INSERT INTO exam_slots (exam_task_id, exam_group_id, session_id)"
          " VALUES ($1, $2, $3)",
          m.task, group, m.session);
    }
    m.submission = pool()
                       .QueryRow(
                           "INSERT INTO submissions (session_id, device_id, status)"
                           " VALUES ($1, 'dev', 'submitted') RETURNING id",
                           m.session)[0]
                       .as<int64_t>();
    return m;
  }

  // NULL reads as "none", which lets a test tell a submission whose grading status was never set
  // from one marked "skipped".
  static std::string SubmissionStatus(int64_t submission) {
    return pool()
        .QueryRow("SELECT COALESCE(ai_grading_status, 'none') FROM submissions WHERE id = $1",
                  submission)[0]
        .as<std::string>();
  }
  struct JobState {
    std::string status;
    int attempt = 0;
    int max_retries = 0;
    std::string error;
    std::string task_id;
    std::string base_url;
    bool started = false, completed = false;
    int64_t due_in_sec = 0;  // next_retry_at - now, rounded
  };
  // Empty when the submission has no job, which is how the tests see that nothing was queued.
  static std::optional<JobState> Job(int64_t submission) {
    // The fields below are filled by position, so the select list and the r[0][n] reads have to
    // change together. Rounding hides the moment between the store's write and this read: a 60
    // second delay read 0.2 seconds later is 59.8 and comes out as 60.
    pg::Result r = pool().Query(
        "SELECT status, attempt, max_retries, COALESCE(error_message, ''), algo_task_id,"
        " algo_base_url, started_at IS NOT NULL, completed_at IS NOT NULL,"
        " round(extract(epoch FROM next_retry_at - now()))::bigint"
        " FROM ai_grading_jobs WHERE submission_id = $1",
        submission);
    if (r.empty()) return std::nullopt;
    return JobState{r[0][0].as<std::string>(),
                    static_cast<int>(r[0][1].as<int64_t>()),
                    static_cast<int>(r[0][2].as<int64_t>()),
                    r[0][3].as<std::string>(),
                    r[0][4].as<std::string>(),
                    r[0][5].as<std::string>(),
                    r[0][6].as<bool>(),
                    r[0][7].as<bool>(),
                    r[0][8].as<int64_t>()};
  }
  // Puts the job into an exact state.
  static void SetJob(int64_t submission, const std::string& status, int attempt,
                     int max_retries = 3) {
    // The task ID and both times are filled for any status, so a test can see whether a later call
    // clears them. The statement sets neither next_retry_at nor the submission's
    // ai_grading_status, and it overwrites max_retries with 3 unless told otherwise.
    pool().Exec(
        "UPDATE ai_grading_jobs SET status = $2, attempt = $3, max_retries = $4,"
        " algo_task_id = 'old-task', started_at = now(), completed_at = now()"
        " WHERE submission_id = $1",
        submission, status, attempt, max_retries);
  }
  // The limit of 5 is above the number of jobs due wherever this is called, so a short result
  // means that jobs were not eligible, not that the list was cut.
  static std::vector<AIGradingJob> Claim() {
    return ClaimPendingAIGradingJobs(store(), 5, kLongAgo);
  }
};

// Breaks one condition per row and checks the reason, the submission's status and whether a job
// exists.
TEST_F(AIGradingStore, SkipsSubmissionsThatDoNotQualify) {
  // The two outcomes differ on purpose in the last column: a session, slot or switch that rules
  // grading out marks the submission "skipped", while a missing experiment code leaves its status
  // unset. A code of blanks counts as missing.
  const struct {
    Seed seed;
    std::string reason, status;
  } rows[] = {
      {{.session_type = "lesson"}, "not_exam_session", "skipped"},
      {{.slot = false}, "no_exam_task", "skipped"},
      {{.task_switch = false}, "ai_grading_disabled", "skipped"},
      {{.exp_code = std::nullopt}, "missing_ai_exp_code", "none"},
      {{.exp_code = std::string(" \t ")}, "missing_ai_exp_code", "none"},
      {{.task_switch = true}, "", "queued"},
      {{}, "", "queued"},  // a task without a value counts as switched on
  };
  for (const auto& row : rows) {
    const Made m = Submission(row.seed);
    const AIGradingEnqueueContext ctx = ResolveAIGradingEnqueueContext(store(), m.submission);
    EXPECT_EQ(ctx.skip_reason, row.reason);
    // The file role is filled in for skipped submissions too, not just for those that qualify.
    EXPECT_EQ(ctx.video_file_role, "video_main");
    // Queueing a submission that does not qualify returns normally and makes no job; the retry
    // further down throws for the same submission.
    EnqueueAIGradingJob(store(), m.submission, "http://ai", 3);
    EXPECT_EQ(SubmissionStatus(m.submission), row.status) << row.reason;
    EXPECT_EQ(Job(m.submission).has_value(), row.reason.empty()) << row.reason;
    if (!row.reason.empty()) {
      try {
        RetryAIGradingJob(store(), m.submission, "http://ai", 3);
        // Reached only when the retry did not throw.
        ADD_FAILURE() << "retried " << row.reason;
      } catch (const AIGradingNotQueueable& e) {
        EXPECT_EQ(e.what(), "cannot enqueue: " + row.reason);
      }
    }
  }
  // An unknown submission is an error of its own and not a skip reason, for the lookup as well as
  // for the retry.
  EXPECT_THROW(ResolveAIGradingEnqueueContext(store(), 999999), NotFound);
  EXPECT_THROW(RetryAIGradingJob(store(), 999999, "http://ai", 3), NotFound);
}

// Links one session to two tasks by different routes and checks which task the lookup reports.
TEST_F(AIGradingStore, TheExamTaskIsThatOfTheSessionsOwnSlot) {
  const Made m = Submission();
  // The exam session mapping of another task's slot names the session: the rule reads it first,
  // and one task comes back.
  const int64_t other =
      pool().QueryRow("INSERT INTO exam_tasks (name) VALUES ('U') RETURNING id")[0].as<int64_t>();
  const int64_t group = pool()
                            .QueryRow(
                                "INSERT INTO exam_groups (exam_task_id) VALUES ($1)"
                                " RETURNING id",
                                other)[0]
                            .as<int64_t>();
  // This slot has no session_id of its own, so the mapping row inserted next is the only tie
  // between the session and the second task.
  const int64_t slot = pool()
                           .QueryRow(
                               "INSERT INTO exam_slots (exam_task_id, exam_group_id)"
                               " VALUES ($1, $2) RETURNING id",
                               other, group)[0]
                           .as<int64_t>();
  pool().Exec(
      "INSERT INTO exam_slot_group_sessions (exam_slot_id, exam_group_id, session_id)"
      " VALUES ($1, $2, $3)",
      slot, group, m.session);
  // m.task matches as well, through its slot's session_id, so getting the other task shows that
  // the mapping takes precedence.
  EXPECT_EQ(ResolveAIGradingEnqueueContext(store(), m.submission).exam_task_id, other);
}

// Queues twice with the job moved to a given state in between, and checks what the second call
// changes.
TEST_F(AIGradingStore, EnqueueRenewsOnlyAJobThatCanStillRun) {
  // The limit is 3 in every row. A failed job at 2 of 3 has an attempt left and goes back to
  // pending, while one at 3 of 3 stays failed. Jobs in flight or completed are left as they are.
  const struct {
    std::string status;
    int attempt;
    std::string want_job, want_submission;
    int want_attempt;
  } rows[] = {
      {"pending", 1, "pending", "queued", 1},
      {"failed", 2, "pending", "queued", 2},  // attempts kept, one left
      {"failed", 3, "failed", "failed", 3},   // used up: stays failed
      {"preparing", 0, "preparing", "preparing", 0},
      {"processing", 1, "processing", "scoring", 1},
      {"submitted", 0, "submitted", "scoring", 0},
      {"completed", 0, "completed", "done", 0},
  };
  for (const auto& row : rows) {
    const Made m = Submission();
    EnqueueAIGradingJob(store(), m.submission, "http://first", 3);
    SetJob(m.submission, row.status, row.attempt);
    pool().Exec("UPDATE ai_grading_jobs SET error_message = 'boom' WHERE submission_id = $1",
                m.submission);
    // SetJob did not touch the submission, which is still "queued" from the first call. A status
    // such as "scoring" for a processing job, or "done" for a completed one, was therefore written
    // by this second call.
    EnqueueAIGradingJob(store(), m.submission, "http://second", 5);
    const JobState j = *Job(m.submission);
    EXPECT_EQ(j.status, row.want_job) << row.status << row.attempt;
    EXPECT_EQ(j.attempt, row.want_attempt) << row.status;
    EXPECT_EQ(j.max_retries, 3) << row.status;  // kept from the first queueing
    // The URL and the error show whether the row was renewed: a renewed job takes the new address
    // and loses "boom", an untouched one keeps both.
    EXPECT_EQ(j.base_url, row.want_job == "pending" ? "http://second" : "http://first");
    EXPECT_EQ(j.error, row.want_job == "pending" ? "" : "boom");
    EXPECT_EQ(SubmissionStatus(m.submission), row.want_submission) << row.status;
  }
}

// Unlike queueing again, a retry also restarts jobs that are completed, in flight or out of
// attempts.
TEST_F(AIGradingStore, RetryResetsAJobWhateverItsState) {
  const Made m = Submission();
  EnqueueAIGradingJob(store(), m.submission, "http://first", 0);  // below 1: 3 attempts
  EXPECT_EQ(Job(m.submission)->max_retries, 3);
  for (const char* status : {"completed", "processing", "failed"}) {
    // Attempt 3 equals the limit of 3, so the retry has to set the counter back to 0 for the job
    // to be claimable again.
    SetJob(m.submission, status, 3);
    // The 7 is ignored because the job exists and keeps its own limit; the last lines of the test
    // show the argument used for a new job.
    RetryAIGradingJob(store(), m.submission, "http://retry", 7);
    const JobState j = *Job(m.submission);
    EXPECT_EQ(j.status, "pending") << status;
    EXPECT_EQ(j.attempt, 0);
    EXPECT_EQ(j.max_retries, 3);
    EXPECT_EQ(j.task_id, "");
    EXPECT_EQ(j.base_url, "http://retry");
    EXPECT_FALSE(j.started);
    EXPECT_FALSE(j.completed);
    EXPECT_EQ(SubmissionStatus(m.submission), "queued");
  }
  // A retry without a job makes one with the given attempts.
  const Made fresh = Submission();
  RetryAIGradingJob(store(), fresh.submission, "http://retry", 4);
  EXPECT_EQ(Job(fresh.submission)->max_retries, 4);
}

// Queues four jobs, of which two can be claimed, one has used its attempts and one is not due yet.
TEST_F(AIGradingStore, ClaimTakesDueJobsWithAttemptsLeftLowestFirst) {
  const Made a = Submission(), b = Submission(), used = Submission(), later = Submission();
  for (const Made& m : {a, b, used, later}) EnqueueAIGradingJob(store(), m.submission, "u", 3);
  SetJob(used.submission, "failed", 3);
  pool().Exec(
      "UPDATE ai_grading_jobs SET next_retry_at = now() + interval '1 hour'"
      " WHERE submission_id = $1",
      later.submission);
  // With a limit of 1 while two jobs are due, the order shows: the job queued first is taken.
  const std::vector<AIGradingJob> first = ClaimPendingAIGradingJobs(store(), 1, kLongAgo);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].submission_id, a.submission);
  EXPECT_EQ(first[0].status, "preparing");
  // The claimed job carries the experiment's code and the video's file role, values that the
  // queueing call was not given.
  EXPECT_EQ(first[0].exp_code, "PHY-01");
  EXPECT_EQ(first[0].video_file_role, "video_main");
  EXPECT_EQ(SubmissionStatus(a.submission), "preparing");
  // Of the three jobs left only b qualifies: one is at 3 of 3 attempts and the other is due in an
  // hour.
  const std::vector<AIGradingJob> rest = Claim();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].submission_id, b.submission);
  EXPECT_TRUE(Claim().empty());  // claimed jobs stay out
  EXPECT_TRUE(Job(b.submission)->started);
}

// Checks that a claim also recovers jobs whose worker has gone, counting the lost run as a failed
// attempt.
TEST_F(AIGradingStore, AJobInFlightPastItsBudgetCountsOneAttempt) {
  const Made stale = Submission(), last = Submission(), fresh = Submission();
  for (const Made& m : {stale, last, fresh}) EnqueueAIGradingJob(store(), m.submission, "u", 3);
  // All three must be in flight before their times are changed, as recovery concerns claimed jobs
  // and not waiting ones.
  ASSERT_EQ(Claim().size(), 3u);
  // Two attempts are already counted, so losing this run makes three of three and ends the job.
  SetJob(last.submission, "processing", 2);
  // Two workers went away an hour and a half ago; the third job's worker is still on it.
  pool().Exec(
      "UPDATE ai_grading_jobs SET updated_at = now() - interval '90 minutes'"
      " WHERE submission_id IN ($1, $2)",
      stale.submission, last.submission);
  // This call does the recovery. The stale job returns to pending but is due only in 60 seconds,
  // the second is now failed, and the third is still held by its worker, so nothing is handed out.
  EXPECT_TRUE(Claim().empty());  // recovered jobs wait for their delay
  // Traced: attempt 0 becomes 1, which is below 3, so the job is pending again with the first
  // delay of 60 seconds.
  const JobState s = *Job(stale.submission);
  EXPECT_EQ(s.status, "pending");
  EXPECT_EQ(s.attempt, 1);
  EXPECT_EQ(s.error, "context deadline exceeded");
  EXPECT_EQ(s.due_in_sec, 60);
  EXPECT_EQ(SubmissionStatus(stale.submission), "queued");
  const JobState l = *Job(last.submission);
  EXPECT_EQ(l.status, "failed");
  EXPECT_EQ(l.attempt, 3);
  EXPECT_EQ(SubmissionStatus(last.submission), "failed");
  // Its updated_at is recent, so the claim leaves both status and counter alone.
  EXPECT_EQ(Job(fresh.submission)->status, "preparing");
  EXPECT_EQ(Job(fresh.submission)->attempt, 0);
}

// Checks the delay after a failure and the point at which a job is given up.
TEST_F(AIGradingStore, AFailedAttemptWaitsLongerEachTime) {
  // The delay is 60 seconds doubled for each earlier attempt and capped at 960: attempt 1 gives
  // 120, attempt 3 gives 480, and attempt 7 would give 7680 but gets 960. The job fails for good
  // once attempt + 1 reaches max_retries, as 2 + 1 does with 3; the delay is stored even then.
  const struct {
    int attempt, max_retries;
    std::string job, submission;
    int64_t delay;
  } rows[] = {
      {0, 3, "pending", "queued", 60},  {1, 3, "pending", "queued", 120},
      {2, 3, "failed", "failed", 240},  {3, 9, "pending", "queued", 480},
      {4, 9, "pending", "queued", 960}, {7, 9, "pending", "queued", 960},
      {8, 9, "failed", "failed", 960},
  };
  for (const auto& row : rows) {
    const Made m = Submission();
    EnqueueAIGradingJob(store(), m.submission, "u", row.max_retries);
    // Jobs from earlier rounds are failed or at least a minute from due, so the one claimed here
    // is this round's.
    AIGradingJob job = Claim().at(0);
    // Only the copy in memory is changed; the row still has attempt 0. The stored count expected
    // below is row.attempt + 1, so the counter comes from the job passed in and not from the row.
    job.attempt = row.attempt;
    MarkAIGradingJobFailed(store(), job, "no frames extracted from video");
    const JobState j = *Job(m.submission);
    EXPECT_EQ(j.status, row.job) << row.attempt;
    EXPECT_EQ(j.attempt, row.attempt + 1);
    EXPECT_EQ(j.error, "no frames extracted from video");
    EXPECT_EQ(j.due_in_sec, row.delay) << row.attempt;
    EXPECT_EQ(SubmissionStatus(m.submission), row.submission);
  }
}

// Follows one claimed job through the service's acceptance to completion, passing the same claimed
// copy to each call although the row's status moves on meanwhile.
TEST_F(AIGradingStore, ProcessingAndCompletionFollowTheService) {
  const Made m = Submission();
  EnqueueAIGradingJob(store(), m.submission, "u", 3);
  const AIGradingJob job = Claim().at(0);
  MarkAIGradingJobProcessing(store(), job, "task-42");
  EXPECT_EQ(Job(m.submission)->status, "processing");
  EXPECT_EQ(Job(m.submission)->task_id, "task-42");
  EXPECT_EQ(SubmissionStatus(m.submission), "scoring");
  MarkAIGradingJobProcessing(store(), job, "");  // an empty ID keeps the one recorded
  EXPECT_EQ(Job(m.submission)->task_id, "task-42");
  // Plants an old error so that the check after completion shows it being cleared.
  pool().Exec("UPDATE ai_grading_jobs SET error_message = 'old' WHERE id = $1", job.id);
  MarkAIGradingJobCompleted(store(), job);
  EXPECT_EQ(Job(m.submission)->status, "completed");
  EXPECT_EQ(Job(m.submission)->error, "");
  EXPECT_TRUE(Job(m.submission)->completed);
  EXPECT_EQ(SubmissionStatus(m.submission), "done");
}

// Saves twice for one submission: first with most fields unset, then with nearly all of them
// given.
TEST_F(AIGradingStore, SavesAndReplacesTheResult) {
  const Made m = Submission();
  // No result yet is an ordinary answer here and not an exception, unlike the file lookup by role.
  EXPECT_EQ(GetAIGradingResult(store(), m.submission), std::nullopt);
  SaveAIGradingResult(
      store(), {.submission_id = m.submission, .total_score = 7, .model_version = "service_score"});
  std::optional<AIGradingResult> r = GetAIGradingResult(store(), m.submission);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->total_score, 7);
  // The unset texts come back in different forms: rubric scores as an empty object, step scores as
  // an empty list and the raw result as empty text.
  EXPECT_EQ(r->rubric_scores, "{}");
  EXPECT_EQ(r->step_scores, "[]");
  EXPECT_EQ(r->raw_result, "");
  EXPECT_EQ(r->elapsed_sec, std::nullopt);
  // Two hours back, so a stored time equal to this one cannot be the time of the save itself.
  const auto at = std::chrono::system_clock::now() - std::chrono::hours(2);
  SaveAIGradingResult(store(), {.submission_id = m.submission,
                                .total_score = std::nullopt,
                                .rubric_scores = R"([{"score_awarded":3}])",
                                .step_scores = R"([{"score_awarded":3}])",
                                .markdown_report = "## 报告",
                                .raw_result = R"({"steps":[{"score_awarded":3}]})",
                                .elapsed_sec = 12.5,
                                .model_version = "service_score",
                                .scored_at = at});
  r = GetAIGradingResult(store(), m.submission);
  // The second save replaces the whole result: an unset score clears the earlier 7 instead of
  // keeping it.
  EXPECT_EQ(r->total_score, std::nullopt);
  EXPECT_EQ(r->step_scores, R"([{"score_awarded":3}])");
  EXPECT_EQ(r->rubric_scores, R"([{"score_awarded":3}])");
  EXPECT_EQ(r->markdown_report, "## 报告");
  EXPECT_EQ(r->raw_result, R"({"steps":[{"score_awarded":3}]})");
  EXPECT_EQ(r->elapsed_sec, 12.5);
  // Compared in whole seconds because the database keeps microseconds while the clock may be
  // finer; the cast drops a small difference in either direction.
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(*r->scored_at - at).count(), 0);
  EXPECT_EQ(Count("ai_grading_results"), 1);
}

// Puts one job in each state under a single task and checks how the states are grouped.
TEST_F(AIGradingStore, CountsATasksJobs) {
  const Made a = Submission();
  // The submission exists but has no job, so the total counts jobs and not submissions.
  EXPECT_EQ(GetExamTaskAIGradingStats(store(), a.task).total, 0);
  const int64_t task = a.task;
  // Four more submissions of the same task's session.
  std::vector<int64_t> subs{a.submission};
  // These submissions share the first one's session and so reach the same task through its slot.
  for (int i = 0; i < 5; ++i) {
    subs.push_back(pool()
                       .QueryRow("INSERT INTO submissions (session_id, device_id) VALUES ($1, $2)"
                                 " RETURNING id",
                                 a.session, "d" + std::to_string(i))[0]
                       .as<int64_t>());
  }
  for (int64_t s : subs) EnqueueAIGradingJob(store(), s, "u", 3);
  // One state per submission, six of each; the loop below uses the same index for both, so the
  // lengths must match.
  const char* states[] = {"pending", "preparing", "processing", "submitted", "completed", "failed"};
  for (size_t i = 0; i < subs.size(); ++i) SetJob(subs[i], states[i], 0);
  const AIGradingTaskStats s = GetExamTaskAIGradingStats(store(), task);
  EXPECT_EQ(s.queued, 1);
  EXPECT_EQ(s.preparing, 1);
  // Jobs in "processing" and in "submitted" are counted together, which is why five counters add
  // up to six: 1 + 1 + 2 + 1 + 1.
  EXPECT_EQ(s.processing, 2);
  EXPECT_EQ(s.completed, 1);
  EXPECT_EQ(s.failed, 1);
  EXPECT_EQ(s.total, 6);
  // A task ID without jobs gives zeros and does not throw.
  EXPECT_EQ(GetExamTaskAIGradingStats(store(), 0).total, 0);
}

// Checks that the newest file wins within its role.
TEST_F(AIGradingStore, TheLatestFileOfARole) {
  const Made m = Submission();
  EXPECT_THROW(GetSubmissionFileByRole(store(), m.submission, "video_main"), NotFound);
  // Inserted one after the other, so b.mp4 is the later row of the two.
  for (const char* key : {"a.mp4", "b.mp4"}) {
    pool().Exec(
        "INSERT INTO submission_files (submission_id, file_role, bucket, object_key)"
        " VALUES ($1, 'video_main', 'videos', $2)",
        m.submission, std::string(key));
  }
  // Inserted last under another role, so a lookup that ignored the role would return c.mp4.
  pool().Exec(
      "INSERT INTO submission_files (submission_id, file_role, bucket, object_key)"
      " VALUES ($1, 'video_side', 'videos', 'c.mp4')",
      m.submission);
  const SubmissionFile f = GetSubmissionFileByRole(store(), m.submission, "video_main");
  EXPECT_EQ(f.object_key, "b.mp4");
  EXPECT_EQ(f.bucket, "videos");
}

// Needs no database. Comparing the dumped text, not the parsed values, pins the order of the keys
// as well.
TEST(AIGradingResultJSON, LeavesEmptyValuesOut) {
  AIGradingResult r;
  r.submission_id = 9;
  // 1700000000 seconds is 2023-11-14 22:13:20 UTC; the added 250 milliseconds print as .25,
  // without the trailing zero.
  r.scored_at = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)) +
                std::chrono::milliseconds(250);
  EXPECT_EQ(ToJSON(r).dump(), R"({"submission_id":9,"scored_at":"2023-11-14T22:13:20.25Z"})");
  // From here on the fields are set. The score 0 and the text {} both appear in the output, since
  // only an unset score or an empty text is left out.
  r.total_score = 0;
  r.rubric_scores = "{}";
  r.step_scores = R"([{"score_awarded":3}])";
  r.markdown_report = "# 报告";
  r.raw_result = R"({"steps":[]})";
  r.elapsed_sec = 1.5;
  r.model_version = "service_score";
  EXPECT_EQ(ToJSON(r).dump(),
            R"({"submission_id":9,"total_score":0,"rubric_scores":{},)"
            R"("step_scores":[{"score_awarded":3}],"markdown_report":"# 报告",)"
            R"("raw_result":{"steps":[]},"elapsed_sec":1.5,"model_version":"service_score",)"
            R"("scored_at":"2023-11-14T22:13:20.25Z"})");
}

}  // namespace
}  // namespace orvella::repository
