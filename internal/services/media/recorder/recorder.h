// The recorder: turns live camera streams of the media server into MP4 files in the object store.
// Each recorded stream gets one ffmpeg child that copies the media server's MP4 stream of that
// name into a temporary file; when the recording ends the file is uploaded to the recording
// bucket and its session_recordings row is completed or failed.
//
// Three kinds of recording: seat cameras the media server pulls (started for a whole session from
// its recording targets), seat cameras that terminals publish (started one by one when a terminal
// registers its streams) and the teacher's screen. There is one Recorder in the process.
//
// Concurrency: `mu_` guards the maps of running jobs and is never held across database calls,
// child starts, waits or uploads. Every operation runs on its caller's thread; finalizing waits
// up to Timing::stop_wait per job plus the upload, aborting up to Timing::abort_wait.
//
// Children die with the server process, are reaped as soon as they end, and are started from the
// recorder's own launcher thread. Each recording is stored under its own object key.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/media/recording.h"
#include "internal/runtime/config/config.h"

namespace orvella::s3 {
class Client;
}

namespace orvella::recorder {

class Child;
class Launcher;

// A refusal of the recorder; what() is the text the teacher console shows.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The key-part rule: trimmed; ASCII letters, digits, "-", "." and "_" and Han characters kept,
// any other character (and each byte that is not UTF-8) replaced by "_"; ".", "_" and "-" trimmed
// from both ends; at most 48 characters; "x" when nothing is left.
std::string SanitizeObjectKeyPart(std::string_view s);

// The name of a server-pulled seat recording inside "recordings/sessions/<session>/": "seat<id>",
// "no<seat number>" and the label when not blank, and the role, each by the key-part rule, joined
// by "_" ("seat34_no07_A15_Wang_top"; a lesson: "seat34_top").
std::string RecordingKeyStem(int64_t seat_id, std::string_view seat_no, std::string_view label,
                             std::string_view role);

// "orvella-rec-<session>-<seat>-<role by the key-part rule>.mp4": always a plain file name.
std::string TempFileName(int64_t session_id, int64_t seat_id, std::string_view role);

// ffmpeg not found at "<path>" (the path quoted, backslashes and quotes escaped).
std::string FFmpegNotFound(std::string_view path);

// The recordings as the handlers ask for them: a session's seat cameras, a terminal-published
// seat camera, a seat's recordings ended at its hand-in, the teacher's screen.
// recorder::Recorder implements it.
class Recordings {
 public:
  virtual ~Recordings() = default;
  // Recording is switched on (media.recording.enabled).
  virtual bool Enabled() const = 0;
  // Starts the session's recordings; throws on failure, what() being the warning's text.
  virtual void EnsureSessionRecordings(int64_t session_id) = 0;
  // Finalizes the session's recordings; reports nothing.
  virtual void OnSessionEnd(int64_t session_id) = 0;
  // Starts recording a seat's stream of one camera role in a session; throws when it cannot.
  virtual void StartSeatRoleRecording(int64_t session_id, int64_t seat_id, std::string_view role,
                                      std::string_view stream_name) = 0;
  // Ends and stores the seat's running recordings; throws when that fails.
  virtual void FinalizeSeatRecordings(int64_t session_id, std::string_view device_id) = 0;
  // Ends the seat's recordings in the session: aborted (nothing stored) or finalized.
  virtual void StopSeatRecordings(int64_t session_id, int64_t seat_id, bool abort) = 0;
  // The new teacher screen recording; throws the recorder's refusal or failure, what() being its
  // text.
  virtual repository::SessionRecording StartTeacherScreenRecording(
      int64_t session_id, std::string_view stream_name) = 0;
  // The stopped recording as stored, or none; throws the recorder's failure.
  virtual std::optional<repository::SessionRecording> StopTeacherScreenRecording(
      int64_t session_id) = 0;
  // A teacher screen job of the session runs in this process.
  virtual bool TeacherScreenRecordingActive(int64_t session_id) = 0;
};

class Recorder : public Recordings {
 public:
  struct Timing {
    std::chrono::milliseconds stop_wait{45'000};  // for a child to end after "q"
    std::chrono::milliseconds abort_wait{5'000};  // for a killed child to end
    std::chrono::seconds upload_timeout{600};
    // A failed upload is tried again this many times in all, after a growing pause (the pause,
    // then twice it, ...), before the recording is given up as failed.
    int upload_attempts = 3;
    std::chrono::milliseconds upload_retry_pause{2'000};
    // Called before each further attempt (tests).
    std::function<void(int attempt)> before_upload_retry;
  };

  // `store` and `minio` must outlive the recorder. The bucket is "videos" when the setting is
  // empty. `always_on` chooses the stream names of the targets
  // (config::TerminalStreamConfig::AlwaysOn).
  Recorder(repository::Store& store, const s3::Client& minio, bool always_on,
           config::RecordingConfig cfg);
  Recorder(repository::Store& store, const s3::Client& minio, bool always_on,
           config::RecordingConfig cfg, Timing timing);
  ~Recorder() override;
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  bool Enabled() const override { return cfg_.enabled; }
  const std::string& bucket() const { return bucket_; }

  // Start-up: rows left "recording" by a previous process become "failed" with "interrupted",
  // and their temporary files are removed. Returns how many rows were changed; never throws.
  int RecoverInterrupted();

  // The server-pulled seat cameras of the session; safe to call again at any time (running jobs
  // and recorded or recording rows are skipped). Throws Error("ffmpeg not found at ...") and the
  // target listing's failure; a child that cannot start fails its row and the next goes on.
  void EnsureSessionRecordings(int64_t session_id) override;
  void OnSessionStart(int64_t session_id) { EnsureSessionRecordings(session_id); }
  // Finalizes the session's teacher job, then its seat jobs in registration order. A job that
  // registers for the session later is finalized at once.
  void OnSessionEnd(int64_t session_id) override;

  // A terminal-published seat camera. Nothing when not enabled or the stream name is empty, or
  // when the session already records that stream. Throws the ffmpeg lookup's error, the row
  // creation's, and the child start's (its row then failed).
  void StartSeatRoleRecording(int64_t session_id, int64_t seat_id, std::string_view role,
                              std::string_view stream_name) override;
  // Ends the seat's jobs in the session: aborted ("seat unseated", nothing uploaded) or finalized.
  void StopSeatRecordings(int64_t session_id, int64_t seat_id, bool abort) override;
  // StopSeatRecordings (finalized) of the terminal's seat; nothing when it has none.
  void FinalizeSeatRecordings(int64_t session_id, std::string_view device_id) override;

  // Throws Error("recording disabled"), Error("teacher screen recording already active"),
  // Error(FFmpegNotFound) and the store's failures. An empty name becomes "teacher_<session>".
  repository::SessionRecording StartTeacherScreenRecording(int64_t session_id,
                                                           std::string_view stream_name) override;
  // The finalized row, the row still "recording" that no job of this process holds, or none.
  std::optional<repository::SessionRecording> StopTeacherScreenRecording(
      int64_t session_id) override;
  bool TeacherScreenRecordingActive(int64_t session_id) override;

  // Server shutdown: every running job is stopped ("q" to all at once) and finalized; later
  // starts are refused. Idempotent.
  void Shutdown();

  // How many jobs run now (tests).
  int ActiveJobs();

 private:
  struct Job {
    int64_t recording_id = 0;
    int64_t session_id = 0;
    int64_t seat_id = 0;
    std::string role;
    std::string stream_name;
    std::string object_key;
    std::string tmp_path;
    std::shared_ptr<Child> child;
  };
  using JobPtr = std::shared_ptr<Job>;

  std::string TempDir() const;
  std::string InputURL(std::string_view stream_name) const;
  std::string UniqueKey(const std::string& stem);
  // Starts the child of a job whose row exists; throws when it cannot.
  JobPtr StartJob(int64_t session_id, int64_t seat_id, std::string_view role,
                  std::string_view stream_name, const std::string& object_key,
                  int64_t recording_id);
  void FinalizeJob(const JobPtr& job);
  void AbortJob(const JobPtr& job, const std::string& reason);
  void FailRow(int64_t id, const std::string& message);
  // Claims: "<session>/stream/<name>", "<session>/seat/<seat>/<role>", "<session>/teacher/" from
  // the start of a job until it is detached, and "tmp:<path>" until its file is gone. A start
  // whose claims are taken does not happen: at most one job per stream, seat camera and file.
  bool ClaimLocked(const std::vector<std::string>& keys);
  void Release(const std::vector<std::string>& keys);
  std::vector<std::string> SeatClaims(int64_t session_id, int64_t seat_id, std::string_view role,
                                      std::string_view stream_name) const;
  void ReleaseJobClaimsLocked(const Job& job);
  // Registers the jobs (teacher: the session's teacher job) unless the session has ended or the
  // recorder shut down: those are returned for the caller to finalize at once.
  std::vector<JobPtr> RegisterLocked(int64_t session_id, std::vector<JobPtr> jobs, bool teacher);
  // Starts the child of one claimed, stored recording and files its job: a child that cannot
  // start fails the row, gives the claims back and throws; a session that ended meanwhile has the
  // job finalized at once. Whether it was finalized so.
  bool LaunchOne(int64_t session_id, int64_t seat_id, std::string_view role,
                 std::string_view stream_name, const repository::SessionRecording& row,
                 const std::vector<std::string>& claims, bool teacher);

  repository::Store& store_;
  const s3::Client& minio_;
  const bool always_on_;
  const config::RecordingConfig cfg_;
  const Timing timing_;
  std::string bucket_;
  std::unique_ptr<Launcher> launcher_;

  std::mutex mu_;
  std::map<int64_t, std::vector<JobPtr>> active_;
  std::map<int64_t, JobPtr> teacher_active_;
  std::set<int64_t> ended_;     // sessions whose end was handled: later jobs end at once
  std::set<std::string> busy_;  // claims, see ClaimLocked
  bool shut_down_ = false;
};

}  // namespace orvella::recorder
