// The AI scoring service as the scoring worker sees it: a submission video turned into a ZIP
// archive of cropped still frames (ffprobe and ffmpeg as child processes), the client that
// submits the archive and reads the state of the service's task, the wait for its end, and the
// reading of its result into a total score and a step list. Nothing here keeps state between
// calls.
//
// Every call that may wait takes a Budget: the moment by which it must be done and a stop signal.
// A budget that runs out ends the call with DeadlineExceeded ("context deadline exceeded"), a
// child process being killed; a stop ends it with Stopped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvella::aigrading {

using SteadyTime = std::chrono::steady_clock::time_point;

// Raised by whoever wants the running work to end (the server stopping); waits wake at once.
class StopSignal {
 public:
  void Stop();
  bool stopped() const;
  // Waits until `until` or the stop, whichever comes first; true when stopped.
  bool WaitUntil(SteadyTime until) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool stopped_ = false;
};

struct Budget {
  SteadyTime deadline = SteadyTime::max();
  const StopSignal* stop = nullptr;  // none: never stopped

  static Budget For(std::chrono::milliseconds span, const StopSignal* stop = nullptr) {
    return Budget{std::chrono::steady_clock::now() + span, stop};
  }
  bool Expired() const { return std::chrono::steady_clock::now() >= deadline; }
  bool Stopped() const { return stop != nullptr && stop->stopped(); }
  // Throws Stopped or DeadlineExceeded when the budget is over.
  void Check() const;
};

class DeadlineExceeded : public std::runtime_error {
 public:
  DeadlineExceeded() : std::runtime_error("context deadline exceeded") {}
};

class Stopped : public std::runtime_error {
 public:
  Stopped() : std::runtime_error("context canceled") {}
};

// ---- The service's replies

struct SubmitResponse {
  std::string status;
  std::string task_id;
  std::string message;
};

struct TaskStatusResponse {
  std::string status;
  std::string task_id;
  std::string message;
  double elapsed_sec = 0;
  std::string result;  // raw JSON text; "" when absent
  int64_t queue_position = 0;
};

// What the worker stores of a completed task.
struct ParsedResult {
  std::optional<int64_t> total_score;
  std::string step_scores_json;  // "" when the result has no "steps"
  std::string markdown_report;
  std::string raw_result;
  std::optional<double> elapsed_sec;
};

// ---- The client

inline constexpr std::chrono::seconds kDefaultRequestTimeout{300};
inline constexpr std::chrono::seconds kDefaultPollLimit{900};
inline constexpr std::chrono::seconds kDefaultPollInterval{10};

class Client {
 public:
  // The URL trimmed of white space and then of every trailing "/"; a time limit of 0 or less
  // seconds is 300 s. The limit covers each whole request.
  Client(std::string_view base_url, int64_t timeout_sec);

  const std::string& base_url() const { return base_url_; }
  std::chrono::milliseconds timeout() const { return timeout_; }

  // POST /api/score: the form field "exp_id", then the file "zip_file" ("upload.zip") with the
  // archive's bytes. Returns the reply of an accepted submission ("submitted" with a task ID).
  SubmitResponse SubmitScore(const Budget& budget, const std::string& exp_code,
                             const std::string& zip_path) const;
  // GET /api/task_status?task_id=<the ID, encoded as a query value>.
  TaskStatusResponse GetTaskStatus(const Budget& budget, const std::string& task_id) const;

 private:
  std::string base_url_;
  std::chrono::milliseconds timeout_;
};

// Asks for the task's status at once and then every `interval` until it is "completed" (the
// reply is returned), "error" (its message, or "algorithm task failed") or another status
// ("unknown task status: %s"); a failed request ends polling at once. Past `limit` from the
// first request: "poll timeout after <limit>". 0 or less: 900 s and 10 s.
TaskStatusResponse PollTaskStatus(const Budget& budget, const Client& client,
                                  const std::string& task_id, std::chrono::seconds interval,
                                  std::chrono::seconds limit);

// The total score and step list of a completed task's result (see ParseTaskResult's rules in
// result.cpp). Throws std::runtime_error with the documented texts.
ParsedResult ParseTaskResult(const TaskStatusResponse& status);

// A span of whole seconds as "15m0s", "1h0m0s", "45s".
std::string FormatSpan(std::chrono::seconds span);

// ---- Frames

struct Crop {
  double left = 0, top = 0, right = 0, bottom = 0;
};

struct FrameOptions {
  std::string ffmpeg_path;   // "" is "ffmpeg"
  std::string ffprobe_path;  // "" is ffmpeg's path, the first "ffmpeg" of its file name "ffprobe"
  int64_t interval_sec = 0;  // 0 or less is 6
  Crop crop;
};

// The ffmpeg video filter: one frame every interval, cropped when the probe gave a size and the
// crop leaves an area ("fps=1/6,crop=1344:648:249:216" for 1920 × 1080 and the default crop).
std::string FrameFilter(int64_t interval_sec, const Crop& crop,
                        std::optional<std::pair<int64_t, int64_t>> size);

// Writes one JPEG every interval of the video into `frames_dir` (made with its parents), named
// "frame_0000s.jpg", "frame_0006s.jpg", … after the second each was taken at; returns how many.
// Throws "ffmpeg extract: <process error>: <output>" or "no frames extracted from video".
int ExtractFrames(const Budget& budget, const std::string& video, const std::string& frames_dir,
                  const FrameOptions& options);

// Width and height of the video's first video stream. Throws "unexpected ffprobe output: %q",
// "parse ffprobe size failed" or the process error.
std::pair<int64_t, int64_t> ProbeVideoSize(const Budget& budget, const std::string& ffprobe_path,
                                           const std::string& video);

// The archive of every file below `frames_dir`, in name order, as "frames/<relative path>"
// Deflate entries without folder entries. An archive that cannot be written or finished throws.
void ZipFramesDir(const std::string& frames_dir, const std::string& zip_path);

}  // namespace orvella::aigrading
