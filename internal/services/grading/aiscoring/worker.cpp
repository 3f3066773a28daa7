/*
 * Scores submitted experiment videos in the background. A ticker calls Tick, which claims a
 * pending job and hands it to Process; that fetches the video, extracts and zips frames, submits
 * them to the scoring service, polls for the verdict and stores it. One time budget, tied to the
 * stop signal, runs through the whole job. Failures are written to the job's row, whereas a stop
 * leaves the row in flight for later recovery. Task owns the signal and the ticker, and Stop uses
 * them in that order.
 */
#include "internal/services/grading/aiscoring/worker.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/submissions/submission.h"
#include "platform/log/log.h"
#include "platform/s3/s3.h"

namespace orvella::aigradingworker {

namespace fs = std::filesystem;

namespace {

// A fresh working folder "ai-grade-XXXXXX" under `base` (the system's temporary folder when
// empty), removed with everything in it when the job ends.
class WorkDir {
 public:
  // If this throws, the destructor does not run; the base folder may then have been created and
  // stays.
  explicit WorkDir(const std::string& base) {
    const fs::path root = base.empty() ? fs::temp_directory_path() : fs::path(base);
    fs::create_directories(root);
    std::string pattern = (root / "ai-grade-XXXXXX").string();
    // mkdtemp overwrites the X's in the buffer with the name it chose, so the pattern must be a
    // writable string and is the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
    }
    path_ = pattern;
  }
  ~WorkDir() {
    // The error_code form keeps remove_all from throwing for a file system error, which in a
    // destructor would end the process.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // A copy would delete the folder while the other object still uses it.
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  fs::path path_;
};

}  // namespace

std::vector<int64_t> Worker::Tick() const {
  std::vector<int64_t> done;
  std::vector<repository::AIGradingJob> jobs;
  try {
    // Takes one job per tick. The time passed is the job's full budget plus a grace period, so it
    // is longer than Process allows itself.
    jobs = repository::ClaimPendingAIGradingJobs(
        store, 1, std::chrono::seconds(cfg.process_timeout_sec) + kInFlightGrace);
  } catch (const std::exception& e) {
    repository::SkipStep("claim ai grading jobs", e);
    return done;  // the next tick tries again
  }
  for (const repository::AIGradingJob& job : jobs) {
    // Looked at before each job, so none is started once a stop has been signalled.
    if (stop != nullptr && stop->stopped()) break;
    Process(job);
    // Lists jobs handled, not jobs that succeeded: Process records a failure itself and returns
    // normally.
    done.push_back(job.id);
  }
  return done;
}

void Worker::Process(const repository::AIGradingJob& job) const {
  // Started before the download, so every later step draws on the same allowance; a slow download
  // leaves less time for polling.
  const aigrading::Budget budget =
      aigrading::Budget::For(std::chrono::seconds(cfg.process_timeout_sec), stop);
  try {
    // A job's own service address wins over the configured one. Built inside the try, so a failure
    // here is recorded on the job.
    const aigrading::Client client(job.algo_base_url.empty() ? cfg.base_url : job.algo_base_url,
                                   cfg.submit_timeout_sec);
    // Lives inside the try block, so the folder is already gone when a handler below runs.
    const WorkDir dir(cfg.temp_dir);

    // The video.
    const std::string video = (dir / "source_video").string();
    const repository::SubmissionFile file =
        repository::GetSubmissionFileByRole(store, job.submission_id, job.video_file_role);
    // The object store takes a deadline rather than the budget itself, so running out of time here
    // surfaces as its own error and is translated in the last handler.
    minio.FGetObject(file.bucket, file.object_key, video, {}, budget.deadline);

    // Its frames, packed.
    const std::string frames_dir = (dir / "frames").string();
    const int frames = aigrading::ExtractFrames(
        budget, video, frames_dir,
        {.ffmpeg_path = cfg.ffmpeg_path,
         .ffprobe_path = cfg.ffprobe_path,
         .interval_sec = cfg.frame_interval_sec,
         .crop = {cfg.crop_left, cfg.crop_top, cfg.crop_right, cfg.crop_bottom}});
    log::Info("ai grading frames extracted",
              {{"submission_id", job.submission_id}, {"frames", frames}});
    const std::string archive = (dir / "upload.zip").string();
    aigrading::ZipFramesDir(frames_dir, archive);

    // The service's verdict.
    const aigrading::SubmitResponse accepted = client.SubmitScore(budget, job.exp_code, archive);
    // Has its own try because the service has accepted the task by now; reaching the outer handler
    // would mark a running job as failed.
    try {
      repository::MarkAIGradingJobProcessing(store, job, accepted.task_id);
    } catch (const std::exception& e) {
      repository::SkipStep("mark ai grading job processing", e, {{"job_id", job.id}});
      // best effort: the poll goes on
    }
    const aigrading::TaskStatusResponse status = aigrading::PollTaskStatus(
        budget, client, accepted.task_id, std::chrono::seconds(cfg.poll_interval_sec),
        std::chrono::seconds(cfg.process_timeout_sec));
    const aigrading::ParsedResult parsed = aigrading::ParseTaskResult(status);
    // Saved before the job is marked completed, so a completed job has its result stored.
    repository::SaveAIGradingResult(store, {.submission_id = job.submission_id,
                                            .total_score = parsed.total_score,
                                            .rubric_scores = parsed.step_scores_json,
                                            .step_scores = parsed.step_scores_json,
                                            .markdown_report = parsed.markdown_report,
                                            .raw_result = parsed.raw_result,
                                            .elapsed_sec = parsed.elapsed_sec,
                                            .model_version = "service_score",
                                            .scored_at = std::chrono::system_clock::now()});
    // Kept apart from the outer try, or a failed status update would mark a job as failed although
    // its score is stored.
    try {
      repository::MarkAIGradingJobCompleted(store, job);
    } catch (const std::exception& e) {
      repository::SkipStep("mark ai grading job completed", e, {{"job_id", job.id}});
      // the result is stored; the job's row catches up on a retry
    }
    log::Info("ai grading completed",
              {{"submission_id", job.submission_id}, {"score", parsed.total_score.value_or(0)}});
  } catch (const aigrading::Stopped&) {
    // The server is stopping: the job stays in flight and is recovered once its budget is over.
  } catch (const std::exception& e) {
    // A budget that ran out inside a call of its own (the object store's deadline) reads as
    // the budget's end.
    const std::string message =
        budget.Expired() && !budget.Stopped() ? aigrading::DeadlineExceeded().what() : e.what();
    // Nothing may escape from here into Tick, which has no handler around Process.
    try {
      repository::MarkAIGradingJobFailed(store, job, message);
    } catch (const std::exception& e) {
      repository::SkipStep("mark ai grading job failed", e, {{"job_id", job.id}});
      // the job stays in flight and is recovered later
    }
  }
}

namespace {

// Works on a copy, so the caller's worker keeps its own stop pointer. The signal must outlive the
// returned worker.
Worker StoppedBy(Worker worker, const aigrading::StopSignal& stop) {
  worker.stop = &stop;
  return worker;
}

}  // namespace

// The task's own signal replaces any the given worker carried, so Stop reaches the jobs run by
// this ticker.
Task::Task(const Worker& worker, std::chrono::milliseconds interval)
    : worker_(StoppedBy(worker, stop_signal_)),
      ticker_("ai grading", {.interval = interval}, [this] { worker_.Tick(); }) {}

Task::~Task() { Stop(); }

// The signal goes first, so a job in progress has been told to end by the time the ticker is
// stopped. The destructor calls this again after an explicit Stop, so both calls have to bear
// repeating.
void Task::Stop() {
  stop_signal_.Stop();
  ticker_.Stop();
}

std::unique_ptr<Task> Start(const Worker& worker, std::chrono::milliseconds interval) {
  // A null result means scoring is off. The configured address is required even if individual jobs
  // carry their own.
  if (!worker.cfg.enabled || worker.cfg.base_url.empty()) return nullptr;
  // Zero and negative intervals both select the default.
  if (interval.count() <= 0) interval = kDefaultInterval;
  return std::make_unique<Task>(worker, interval);
}

}  // namespace orvella::aigradingworker
