/*
 * Records the streams of a session into MP4 files with ffmpeg children, uploads the files to
 * object storage and keeps a database row for each recording. A start claims its keys in busy_,
 * creates the row, launches the child and registers the job in active_ or teacher_active_. A stop
 * takes the job out of these maps and then finalizes it, or aborts it for an unseated candidate.
 * mu_ guards the maps, busy_, ended_ and shut_down_; it is released before a child is started or
 * waited for and before uploads and database calls, since these can take long.
 */
#include "internal/services/media/recorder/recorder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <thread>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/examplanning/session_roster.h"
#include "internal/repository/exams/seat_occupancy.h"
#include "internal/repository/labs/device.h"
#include "internal/repository/media/seat_camera.h"
#include "internal/repository/sessions/session.h"
#include "internal/services/media/recorder/child.h"
#include "pkg/text/percent.h"
#include "pkg/text/text.h"
#include "platform/fiber/fiber.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/s3/s3.h"

namespace orvella::recorder {
namespace {

constexpr char kDefaultBucket[] = "videos";
constexpr char kDefaultStreamBase[] = "http://127.0.0.1:11984";
constexpr char kInterrupted[] = "interrupted";
constexpr char kSeatUnseated[] = "seat unseated";
constexpr char kFileMissing[] = "recording file missing or empty";
constexpr char kDisabled[] = "recording disabled";
constexpr char kTeacherActive[] = "teacher screen recording already active";

// Decodes one UTF-8 character at `i`; returns its length, 0 for an invalid byte.
size_t DecodeUTF8(std::string_view s, size_t i, char32_t* cp) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t n = 0;
  char32_t c = 0;
  if (b < 0x80) {
    *cp = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    n = 2, c = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3, c = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4, c = b & 0x07;
  } else {
    return 0;
  }
  // A character cut off by the end of the text counts as invalid.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) return 0;
    c = (c << 6) | (cb & 0x3F);
  }
  // kMin[n] is the smallest code point that needs n bytes, which refuses overlong forms: C0 AF
  // decodes to 0x2F, below 0x80, and gives 0.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMin[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *cp = c;
  return n;
}

// The Han script's blocks (Unicode's Script=Han).
bool IsHan(char32_t c) {
  return (c >= 0x2E80 && c <= 0x2E99) || (c >= 0x2E9B && c <= 0x2EF3) ||
         (c >= 0x2F00 && c <= 0x2FD5) || c == 0x3005 || c == 0x3007 ||
         (c >= 0x3021 && c <= 0x3029) || (c >= 0x3038 && c <= 0x303B) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFA6D) || (c >= 0xFA70 && c <= 0xFAD9) ||
         (c >= 0x16FE2 && c <= 0x16FE3) || (c >= 0x16FF0 && c <= 0x16FF1) ||
         (c >= 0x20000 && c <= 0x2A6DF) || (c >= 0x2A700 && c <= 0x2EE5D) ||
         (c >= 0x2F800 && c <= 0x2FA1D) || (c >= 0x30000 && c <= 0x323AF);
}

bool IsTrimmable(char c) { return c == '.' || c == '_' || c == '-'; }

// The result is ignored on purpose: the file may never have been created.
void RemoveFile(const std::string& path) { std::remove(path.c_str()); }

// Makes the claims held in busy_, such as "7/stream/cam" or, with an empty name, "7/teacher/". The
// word in the middle keeps the kinds of claims apart.
std::string Key(int64_t session_id, const char* what, std::string_view name) {
  return std::to_string(session_id) + "/" + what + "/" + std::string(name);
}
std::string SeatRoleKey(int64_t session_id, int64_t seat_id, std::string_view role) {
  return Key(session_id, "seat", std::to_string(seat_id) + "/" + std::string(role));
}

}  // namespace

// Keeps ASCII letters and digits, Han characters and "-", "." and "_", and turns every other
// character into "_". For example " a/b?. " becomes "a_b_." and, with its ends trimmed, "a_b".
// Text of which nothing remains, such as "***", gives "x", so a part of a key is never empty.
std::string SanitizeObjectKeyPart(std::string_view raw) {
  const std::string s = text::TrimSpace(raw);
  std::string out;
  for (size_t i = 0; i < s.size();) {
    char32_t c = 0;
    size_t n = DecodeUTF8(s, i, &c);
    if (n == 0) {
      // An invalid byte costs one "_", and decoding resumes at the very next byte.
      out += '_';
      ++i;
      continue;
    }
    if ((c < 0x80 && (std::isalnum(static_cast<int>(c)) || c == '-' || c == '.' || c == '_')) ||
        IsHan(c)) {
      out.append(s, i, n);
    } else {
      out += '_';
    }
    i += n;
  }
  size_t b = 0, e = out.size();
  while (b < e && IsTrimmable(out[b])) ++b;
  while (e > b && IsTrimmable(out[e - 1])) --e;
  out = out.substr(b, e - b);
  // At most 48 characters (every kept character is whole UTF-8).
  size_t chars = 0, cut = 0;
  // cut counts bytes and chars counts characters: 48 Han characters of three bytes each keep 144
  // bytes. out holds only characters that decode, so cut grows in every round and the loop ends.
  while (cut < out.size() && chars < 48) {
    char32_t c = 0;
    cut += DecodeUTF8(out, cut, &c);
    ++chars;
  }
  out.resize(cut);
  return out.empty() ? "x" : out;
}

// Blank seat numbers and labels are left out here, since sanitizing them would put an "x" in the
// key. Seat 12 with number "A3", no label and role "top" gives "seat12_noA3_top".
std::string RecordingKeyStem(int64_t seat_id, std::string_view seat_no, std::string_view label,
                             std::string_view role) {
  std::string stem = "seat" + std::to_string(seat_id);
  if (!text::TrimSpace(seat_no).empty()) stem += "_no" + SanitizeObjectKeyPart(seat_no);
  if (!text::TrimSpace(label).empty()) stem += "_" + SanitizeObjectKeyPart(label);
  stem += "_" + SanitizeObjectKeyPart(role);
  return stem;
}

// The same session, seat and role always give the same name. RecoverInterrupted relies on this to
// find files left behind, and it is why the path has to be claimed while it is in use.
std::string TempFileName(int64_t session_id, int64_t seat_id, std::string_view role) {
  return "orvella-rec-" + std::to_string(session_id) + "-" + std::to_string(seat_id) + "-" +
         SanitizeObjectKeyPart(role) + ".mp4";
}

std::string FFmpegNotFound(std::string_view path) {
  std::string q = "\"";
  for (char c : path) {
    // Quotes and backslashes in the path are escaped, so the closing quote of the message stays
    // unambiguous.
    if (c == '\\' || c == '"') q += '\\';
    q += c;
  }
  return "ffmpeg not found at " + q + "\"";
}

Recorder::Recorder(repository::Store& store, const s3::Client& minio, bool always_on,
                   config::RecordingConfig cfg)
    : Recorder(store, minio, always_on, std::move(cfg), Timing{}) {}

// bucket_ reads the member cfg_, because the parameter has been moved from by then; cfg_ must
// therefore stay declared before bucket_.
Recorder::Recorder(repository::Store& store, const s3::Client& minio, bool always_on,
                   config::RecordingConfig cfg, Timing timing)
    : store_(store),
      minio_(minio),
      always_on_(always_on),
      cfg_(std::move(cfg)),
      timing_(timing),
      bucket_(cfg_.bucket.empty() ? kDefaultBucket : cfg_.bucket),
      launcher_(std::make_unique<Launcher>()) {}

Recorder::~Recorder() {
  // The jobs must be finished while the launcher thread still lives: when that thread ends, the
  // kernel kills the children it forked, which would cut their recordings short.
  Shutdown();
  launcher_.reset();
}

std::string Recorder::TempDir() const {
  if (!cfg_.temp_dir.empty()) return cfg_.temp_dir;
  // With an error_code the lookup reports failure instead of throwing, and /tmp is used.
  std::error_code ec;
  std::filesystem::path p = std::filesystem::temp_directory_path(ec);
  return ec ? "/tmp" : p.string();
}

std::string Recorder::InputURL(std::string_view stream_name) const {
  std::string base = cfg_.stream_base_url.empty() ? kDefaultStreamBase : cfg_.stream_base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // The name stands in a query string, where a raw "&" would end the src value early.
  return base + "/api/stream.mp4?src=" + text::PercentEncode(stream_name, text::kPercentUnreserved);
}

std::string Recorder::UniqueKey(const std::string& stem) {
  // The UTC time of the start and a random tag: no later recording overwrites an earlier one.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char when[32];
  std::strftime(when, sizeof when, "%Y%m%dT%H%M%SZ", &tm);
  char tag[16];
  // The low 32 bits fill exactly eight hex digits with leading zeros: 0x2f gives "0000002f".
  std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(rng() & 0xffffffffu));
  return stem + "_" + when + "-" + tag + ".mp4";
}

// Meant for the time before the first recording starts: it does not look at busy_, so during a
// running job it could delete the file being written. A database error is logged and counts as
// nothing recovered.
int Recorder::RecoverInterrupted() {
  std::vector<repository::SessionRecording> rows;
  try {
    rows = repository::FailOpenSessionRecordings(store_, kInterrupted);
  } catch (const std::exception& e) {
    log::Error("recorder: interrupted recordings not marked", {{"error", std::string(e.what())}});
    return 0;
  }
  const std::string dir = TempDir();
  for (const repository::SessionRecording& r : rows) {
    // The path is rebuilt from the row, so it matches only while the configured temporary
    // directory is unchanged.
    RemoveFile(dir + "/" + TempFileName(r.session_id, r.seat_id, r.role));
  }
  if (!rows.empty()) {
    log::Info("recorder: interrupted recordings marked failed",
              {{"count", static_cast<int64_t>(rows.size())}});
  }
  return static_cast<int>(rows.size());
}

// The caller must hold the claims and have created the row. When the program is not found or the
// child cannot start, this throws, and the caller has to fail the row and release the claims.
Recorder::JobPtr Recorder::StartJob(int64_t session_id, int64_t seat_id, std::string_view role,
                                    std::string_view stream_name, const std::string& object_key,
                                    int64_t recording_id) {
  auto job = std::make_shared<Job>();
  job->recording_id = recording_id;
  job->session_id = session_id;
  job->seat_id = seat_id;
  job->role = std::string(role);
  job->stream_name = std::string(stream_name);
  job->object_key = object_key;
  job->tmp_path = TempDir() + "/" + TempFileName(session_id, seat_id, role);
  // "-y" overwrites a leftover file without asking, and "-c copy" stores the stream without
  // encoding it again. The movflags write the MP4 in fragments with the header up front, so what
  // was written stays playable even if ffmpeg is killed before it can close the file.
  const std::vector<std::string> args = {"-hide_banner", "-loglevel",
                                         "error",        "-y",
                                         "-i",           InputURL(stream_name),
                                         "-c",           "copy",
                                         "-movflags",    "+frag_keyframe+empty_moov",
                                         "-f",           "mp4",
                                         job->tmp_path};
  job->child = launcher_->Start(LookPath(cfg_.ffmpeg_path), args);
  return job;
}

// Errors are only logged, so that callers can go on to remove the file and release the claims.
void Recorder::FailRow(int64_t id, const std::string& message) {
  try {
    repository::FailSessionRecording(store_, id, message);
  } catch (const std::exception& e) {
    log::Warn("recorder: recording row not updated",
              {{"recording_id", id}, {"error", std::string(e.what())}});
  }
}

// Ends the child, uploads its file and closes the row. The job must already be out of active_ and
// teacher_active_, so that no second caller finalizes it, and mu_ must not be held, because it is
// locked at the end.
void Recorder::FinalizeJob(const JobPtr& job) {
  if (job->child) {
    // ffmpeg takes "q" on its standard input as the request to finish the file and exit. After
    // Shutdown has already sent it, this call does nothing.
    job->child->WriteAndCloseStdin("q");
    if (!job->child->WaitExit(timing_.stop_wait)) {
      // A child that ignores the request is killed, and the second wait lets it be reaped before
      // the size of its file is read.
      job->child->Kill();
      job->child->WaitExit(std::chrono::seconds(30));
    }
  }
  struct stat st {};
  if (stat(job->tmp_path.c_str(), &st) != 0) {
    FailRow(job->recording_id, "stat " + job->tmp_path + ": " + std::strerror(errno));
    RemoveFile(job->tmp_path);
  } else if (st.st_size <= 0) {
    FailRow(job->recording_id, kFileMissing);
    RemoveFile(job->tmp_path);
  } else {
    // The file is the only copy of the recording: a failed upload is tried again before the
    // recording is given up.
    std::string failure;
    // A setting of zero or less still gives one attempt.
    const int attempts = std::max(1, timing_.upload_attempts);
    for (int attempt = 1; attempt <= attempts; ++attempt) {
      if (attempt > 1) {
        log::Warn("recorder: upload failed, trying again",
                  {{"recording_id", job->recording_id}, {"attempt", attempt}, {"error", failure}});
        // The pause doubles each time: once the base before attempt 2, twice before attempt 3 and
        // four times before attempt 4.
        std::this_thread::sleep_for(timing_.upload_retry_pause * (1 << (attempt - 2)));
        if (timing_.before_upload_retry) timing_.before_upload_retry(attempt);
      }
      // An empty failure after the loop means success, which is why an exception without a message
      // gets a text of its own below.
      failure.clear();
      try {
        s3::PutOptions opts;
        opts.content_type = "video/mp4";
        minio_.FPutObject(bucket_, job->object_key, job->tmp_path, opts,
                          s3::After(timing_.upload_timeout));
        break;
      } catch (const std::exception& e) {
        failure = e.what();
        if (failure.empty()) failure = "upload failed";
      }
    }
    // After the last attempt the file goes whether or not the upload worked.
    RemoveFile(job->tmp_path);
    if (!failure.empty()) {
      FailRow(job->recording_id, failure);
    } else {
      try {
        // When this update fails, the uploaded object stays and the row stays as it was; the
        // failure is only logged.
        repository::CompleteSessionRecording(store_, job->recording_id, st.st_size);
      } catch (const std::exception& e) {
        log::Warn("recorder: recording row not updated",
                  {{"recording_id", job->recording_id}, {"error", std::string(e.what())}});
      }
    }
  }
  // Released last: a new recording of the same seat and role writes to the same path, and an
  // earlier release would let this job delete the new file.
  std::lock_guard<std::mutex> lock(mu_);
  busy_.erase("tmp:" + job->tmp_path);
}

// Throws the recording away: the child is killed without being asked to finish, nothing is
// uploaded, and the row fails with the given reason. Like FinalizeJob, it must be called without
// mu_.
void Recorder::AbortJob(const JobPtr& job, const std::string& reason) {
  if (job->child) {
    job->child->CloseStdin();
    job->child->Kill();
    job->child->WaitExit(timing_.abort_wait);
  }
  FailRow(job->recording_id, reason);
  RemoveFile(job->tmp_path);
  std::lock_guard<std::mutex> lock(mu_);
  busy_.erase("tmp:" + job->tmp_path);
}

// Takes all of the keys or none, so a refused caller has nothing to give back. The caller must
// hold mu_.
bool Recorder::ClaimLocked(const std::vector<std::string>& keys) {
  for (const std::string& k : keys) {
    if (busy_.count(k) != 0) return false;
  }
  busy_.insert(keys.begin(), keys.end());
  return true;
}

// Gives back the claims of a start that produced no job, the temporary file's among them, and
// takes mu_ itself.
void Recorder::Release(const std::vector<std::string>& keys) {
  std::lock_guard<std::mutex> lock(mu_);
  for (const std::string& k : keys) busy_.erase(k);
}

// The first claim stops a stream from being recorded twice in a session, the second does the same
// for a seat and role. The third covers roles that differ but share a file name: "a/b" and "a b"
// both sanitize to "a_b".
std::vector<std::string> Recorder::SeatClaims(int64_t session_id, int64_t seat_id,
                                              std::string_view role,
                                              std::string_view stream_name) const {
  return {Key(session_id, "stream", stream_name), SeatRoleKey(session_id, seat_id, role),
          "tmp:" + TempDir() + "/" + TempFileName(session_id, seat_id, role)};
}

// Frees the claims of a job that is leaving the maps, so its stream can be recorded again while
// the old file is still uploading, provided the new recording needs another temporary file. The
// caller must hold mu_.
void Recorder::ReleaseJobClaimsLocked(const Job& job) {
  // The temporary file stays claimed until it is gone.
  busy_.erase(Key(job.session_id, "stream", job.stream_name));
  busy_.erase(SeatRoleKey(job.session_id, job.seat_id, job.role));
  // Seat 0 with this role marks the teacher's screen, which holds one more claim than a seat
  // camera.
  if (job.seat_id == 0 && job.role == repository::kTeacherScreenRole) {
    busy_.erase(Key(job.session_id, "teacher", ""));
  }
}

// Returns the jobs it did not register, and the caller must finalize them after releasing mu_. An
// empty result means that all of them are now in the maps.
std::vector<Recorder::JobPtr> Recorder::RegisterLocked(int64_t session_id, std::vector<JobPtr> jobs,
                                                       bool teacher) {
  // Checked again although the claim checked it too: the child was started without the lock, and
  // the session may have ended in between. Registered now, the job would be missed by the stop
  // that has already run.
  if (ended_.count(session_id) != 0 || shut_down_) {
    for (const JobPtr& j : jobs) ReleaseJobClaimsLocked(*j);
    return jobs;  // the session has ended meanwhile: the caller finalizes them at once
  }
  if (teacher) {
    for (JobPtr& j : jobs) teacher_active_[session_id] = std::move(j);
  } else {
    std::vector<JobPtr>& list = active_[session_id];
    for (JobPtr& j : jobs) list.push_back(std::move(j));
  }
  return {};
}

// Starts every target stream of the session that is not being recorded yet. It can be called again
// while recordings run: the claims and the open rows make it skip those.
void Recorder::EnsureSessionRecordings(int64_t session_id) {
  // Child processes, their ends and the uploads block: in a fiber this runs on the blocking pool.
  if (fiber::InFiber()) return fiber::Offload([&] { return EnsureSessionRecordings(session_id); });
  if (!Enabled()) return;
  try {
    const repository::Session s = repository::GetSession(store_, session_id);
    if (!s.recording_enabled || s.status == repository::kSessionFinished) return;
  } catch (const std::exception& e) {
    repository::SkipStep("read session recording flag", e, {{"session_id", session_id}});
    // unreadable: record as if the flag were on
  }
  try {
    // Checked before any row is created, so a missing ffmpeg gives one clear error instead of a
    // failed row for each camera.
    LookPath(cfg_.ffmpeg_path);
  } catch (const std::exception&) {
    throw Error(FFmpegNotFound(cfg_.ffmpeg_path));
  }
  const std::vector<repository::RecordingStreamTarget> targets =
      repository::ListRecordingStreamTargetsForSession(store_, session_id, always_on_);
  if (targets.empty()) return;

  // Seat numbers and labels of seated candidates (practical exams); failures leave them out.
  struct SeatLabel {
    std::string seat_no;
    std::string label;
  };
  std::map<int64_t, SeatLabel> labels;
  try {
    for (const repository::PracticalExamSeatTarget& t :
         repository::ListPracticalExamSeatTargets(store_, session_id)) {
      if (t.seat_id <= 0) continue;
      const std::string no = text::TrimSpace(t.student_no);
      const std::string name = text::TrimSpace(t.student_name);
      // Number "17" and name "X" give "17_X"; when one of them is blank, the other stands alone.
      std::string label = no.empty() ? name : name.empty() ? no : no + "_" + name;
      labels[t.seat_id] = {t.seat_no, std::move(label)};
    }
  } catch (const std::exception& e) {
    log::Warn("read seat labels failed",
              {{"session_id", session_id}, {"error", pg::ErrorMessage(e)}});
  }
  bool unnamed = false;
  for (const auto& [seat, l] : labels) unnamed = unnamed || l.label.empty();
  // The names are read only if some label is still blank, and they are matched by seat number.
  if (unnamed) {
    try {
      const std::map<std::string, std::string> names =
          repository::StudentNamesBySessionID(store_, session_id);
      for (auto& [seat, l] : labels) {
        if (!l.label.empty()) continue;
        auto it = names.find(l.seat_no);
        if (it != names.end()) l.label = text::TrimSpace(it->second);
      }
    } catch (const std::exception& e) {
      log::Warn("read student names failed",
                {{"session_id", session_id}, {"error", pg::ErrorMessage(e)}});
    }
  }

  // Seat cameras recorded or recording already (one read for the whole room; a failed read
  // counts as none).
  std::set<std::pair<int64_t, std::string>> open;
  try {
    open = repository::OpenSessionRecordingSeatRoles(store_, session_id);
  } catch (const std::exception& e) {
    repository::SkipStep("read open seat recordings", e, {{"session_id", session_id}});
    open.clear();
  }
  std::vector<JobPtr> started;
  // Registers the jobs started so far under one lock and finalizes those that came too late after
  // releasing it. It is used both after the loop and before an exception leaves it.
  auto register_started = [&] {
    std::vector<JobPtr> late;
    {
      std::lock_guard<std::mutex> lock(mu_);
      late = RegisterLocked(session_id, std::move(started), false);
    }
    started.clear();
    for (const JobPtr& j : late) FinalizeJob(j);
  };
  for (const repository::RecordingStreamTarget& t : targets) {
    const std::vector<std::string> claims =
        SeatClaims(session_id, t.seat_id, t.role, t.stream_name);
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Leaves the loop but not the method: jobs already started must still reach
      // register_started, which finalizes them.
      if (shut_down_ || ended_.count(session_id) != 0) break;
      if (!ClaimLocked(claims)) continue;  // running, or being started or finished right now
    }
    // The claims were free, but the database already has an open recording for this seat and role,
    // so nothing is started and the claims go back.
    if (open.count({t.seat_id, t.role}) != 0) {
      Release(claims);
      continue;
    }
    auto lit = labels.find(t.seat_id);
    const std::string stem =
        "recordings/sessions/" + std::to_string(session_id) + "/" +
        RecordingKeyStem(t.seat_id, lit != labels.end() ? lit->second.seat_no : "",
                         lit != labels.end() ? lit->second.label : "", t.role);
    repository::SessionRecording row;
    try {
      row = repository::CreateSessionRecordingBound(store_, session_id, t.seat_id, t.role,
                                                    t.stream_name, bucket_, UniqueKey(stem),
                                                    t.exam_candidate_id);
    } catch (...) {
      Release(claims);
      // Without this the children started in earlier rounds would run on with no entry through
      // which a stop could find them.
      register_started();
      throw;
    }
    try {
      started.push_back(
          StartJob(session_id, t.seat_id, t.role, t.stream_name, row.object_key, row.id));
    } catch (const std::exception& e) {
      // A child that does not start costs only its own camera; the loop goes on with the next
      // target.
      FailRow(row.id, e.what());
      Release(claims);
      continue;
    }
  }
  register_started();
}

// Starts the child for a row whose claims are held and registers the job. Returns true when the
// session ended or the recorder shut down meanwhile; the job has then already been finalized. When
// the start fails, the row is failed, the claims are released and the exception goes on to the
// caller.
bool Recorder::LaunchOne(int64_t session_id, int64_t seat_id, std::string_view role,
                         std::string_view stream_name, const repository::SessionRecording& row,
                         const std::vector<std::string>& claims, bool teacher) {
  JobPtr job;
  try {
    job = StartJob(session_id, seat_id, role, stream_name, row.object_key, row.id);
  } catch (const std::exception& e) {
    FailRow(row.id, e.what());
    Release(claims);
    throw;
  }
  std::vector<JobPtr> late;
  {
    std::lock_guard<std::mutex> lock(mu_);
    late = RegisterLocked(session_id, {job}, teacher);
  }
  for (const JobPtr& j : late) FinalizeJob(j);
  return !late.empty();
}

// Starts one camera outside the room-wide pass. An empty stream name, an ended session or a claim
// already held makes it return quietly, while a missing ffmpeg or a database error throws.
void Recorder::StartSeatRoleRecording(int64_t session_id, int64_t seat_id, std::string_view role,
                                      std::string_view stream_name) {
  // Child processes, their ends and the uploads block: in a fiber this runs on the blocking pool.
  if (fiber::InFiber())
    return fiber::Offload(
        [&] { return StartSeatRoleRecording(session_id, seat_id, role, stream_name); });
  if (!Enabled() || stream_name.empty()) return;
  // The returned path is not used; the call is here to throw before anything is claimed or
  // written.
  LookPath(cfg_.ffmpeg_path);
  const std::vector<std::string> claims = SeatClaims(session_id, seat_id, role, stream_name);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (shut_down_ || ended_.count(session_id) != 0) return;
    if (!ClaimLocked(claims)) return;  // the stream (or this seat camera) is already recorded
  }
  const std::string stem = "recordings/sessions/" + std::to_string(session_id) + "/seat_" +
                           std::to_string(seat_id) + "_" + SanitizeObjectKeyPart(role);
  repository::SessionRecording row;
  try {
    row = repository::CreateSessionRecordingBound(store_, session_id, seat_id, std::string(role),
                                                  std::string(stream_name), bucket_,
                                                  UniqueKey(stem), std::nullopt);
  } catch (...) {
    Release(claims);
    throw;
  }
  LaunchOne(session_id, seat_id, role, stream_name, row, claims, false);
}

void Recorder::OnSessionEnd(int64_t session_id) {
  // Child processes, their ends and the uploads block: in a fiber this runs on the blocking pool.
  if (fiber::InFiber()) return fiber::Offload([&] { return OnSessionEnd(session_id); });
  JobPtr teacher;
  std::vector<JobPtr> seats;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Marking the end and emptying the maps happen under one lock. A start in progress has
    // therefore either registered its job, which is taken here, or will see the mark and finalize
    // the job itself.
    ended_.insert(session_id);
    if (auto it = teacher_active_.find(session_id); it != teacher_active_.end()) {
      teacher = std::move(it->second);
      teacher_active_.erase(it);
      ReleaseJobClaimsLocked(*teacher);
    }
    if (auto it = active_.find(session_id); it != active_.end()) {
      seats = std::move(it->second);
      active_.erase(it);
      for (const JobPtr& j : seats) ReleaseJobClaimsLocked(*j);
    }
  }
  // The jobs are finalized one after another, so the call lasts as long as all their waits and
  // uploads together.
  if (teacher) FinalizeJob(teacher);
  for (const JobPtr& j : seats) FinalizeJob(j);
}

// Ends the recordings of one seat. With abort set they are discarded and their rows fail as
// unseated; otherwise they are finished and uploaded.
void Recorder::StopSeatRecordings(int64_t session_id, int64_t seat_id, bool abort) {
  // Child processes, their ends and the uploads block: in a fiber this runs on the blocking pool.
  if (fiber::InFiber())
    return fiber::Offload([&] { return StopSeatRecordings(session_id, seat_id, abort); });
  if (!Enabled() || seat_id <= 0) return;
  std::vector<JobPtr> mine;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = active_.find(session_id);
    if (it == active_.end()) return;
    std::vector<JobPtr> rest;
    for (JobPtr& j : it->second) {
      if (j->seat_id == seat_id) {
        ReleaseJobClaimsLocked(*j);
        mine.push_back(std::move(j));
      } else {
        rest.push_back(std::move(j));
      }
    }
    // An empty list is not kept, so active_ holds no entry for a session whose last seat has
    // stopped.
    if (rest.empty()) {
      active_.erase(it);
    } else {
      it->second = std::move(rest);
    }
  }
  for (const JobPtr& j : mine) {
    if (abort) {
      AbortJob(j, kSeatUnseated);
    } else {
      FinalizeJob(j);
    }
  }
}

void Recorder::FinalizeSeatRecordings(int64_t session_id, std::string_view device_id) {
  // Child processes, their ends and the uploads block: in a fiber this runs on the blocking pool.
  if (fiber::InFiber())
    return fiber::Offload([&] { return FinalizeSeatRecordings(session_id, device_id); });
  if (!Enabled()) return;
  int64_t seat_id = 0;
  try {
    // A device without a seat becomes 0, which is turned away below because seat 0 belongs to the
    // teacher's screen.
    seat_id = repository::GetDeviceByDeviceID(store_, device_id).seat_id.value_or(0);
  } catch (const std::exception& e) {
    repository::SkipStep("read device seat", e, {{"device_id", device_id}});
    return;
  }
  if (seat_id <= 0) return;
  StopSeatRecordings(session_id, seat_id, false);
}

// Unlike the seat starts, it reports a refusal by throwing: when recording is off or the recorder
// has shut down, when ffmpeg is missing, or when a teacher recording is already active.
repository::SessionRecording Recorder::StartTeacherScreenRecording(int64_t session_id,
                                                                   std::string_view stream_name) {
  // Child processes, their ends and the uploads block: in a fiber this runs on the blocking pool.
  if (fiber::InFiber())
    return fiber::Offload([&] { return StartTeacherScreenRecording(session_id, stream_name); });
  if (!Enabled()) throw Error(kDisabled);
  // Session 7 without a given name records the stream "teacher_7".
  const std::string name =
      stream_name.empty() ? "teacher_" + std::to_string(session_id) : std::string(stream_name);
  try {
    LookPath(cfg_.ffmpeg_path);
  } catch (const std::exception&) {
    throw Error(FFmpegNotFound(cfg_.ffmpeg_path));
  }
  // Must match what ReleaseJobClaimsLocked and FinalizeJob give back; a key added only here would
  // stay claimed and block the next start.
  const std::vector<std::string> claims = {
      Key(session_id, "teacher", ""), Key(session_id, "stream", name),
      SeatRoleKey(session_id, 0, repository::kTeacherScreenRole),
      "tmp:" + TempDir() + "/" + TempFileName(session_id, 0, repository::kTeacherScreenRole)};
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (shut_down_) throw Error(kDisabled);
    if (!ClaimLocked(claims)) throw Error(kTeacherActive);
  }
  repository::SessionRecording row;
  try {
    // The claims know only the jobs of this object, so the database is asked as well. The throw
    // passes through the catch below, which releases the claims.
    if (repository::ActiveTeacherScreenRecording(store_, session_id)) throw Error(kTeacherActive);
    row = repository::CreateTeacherScreenRecording(
        store_, session_id, name, bucket_,
        UniqueKey("recordings/sessions/" + std::to_string(session_id) + "/teacher_screen"));
  } catch (...) {
    Release(claims);
    throw;
  }
  // The job was finalized at once, which changed its row, so the row is read again instead of
  // returning the copy from its creation.
  if (LaunchOne(session_id, 0, repository::kTeacherScreenRole, name, row, claims, true)) {
    return repository::GetSessionRecording(store_, row.id);
  }
  return row;
}

std::optional<repository::SessionRecording> Recorder::StopTeacherScreenRecording(
    int64_t session_id) {
  // Child processes, their ends and the uploads block: in a fiber this runs on the blocking pool.
  if (fiber::InFiber())
    return fiber::Offload([&] { return StopTeacherScreenRecording(session_id); });
  if (!Enabled()) throw Error(kDisabled);
  JobPtr job;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (auto it = teacher_active_.find(session_id); it != teacher_active_.end()) {
      job = std::move(it->second);
      teacher_active_.erase(it);
      ReleaseJobClaimsLocked(*job);
    }
  }
  // No job is held here, so the caller gets whatever open recording the database has, or none.
  if (!job) return repository::ActiveTeacherScreenRecording(store_, session_id);
  FinalizeJob(job);
  // Read after finalizing, so the caller sees the outcome: FinalizeJob writes a failed upload into
  // the row and does not throw it.
  return repository::GetSessionRecording(store_, job->recording_id);
}

bool Recorder::TeacherScreenRecordingActive(int64_t session_id) {
  std::lock_guard<std::mutex> lock(mu_);
  return teacher_active_.count(session_id) != 0;
}

// Counts registered jobs only: one that is still starting or already being finalized is in neither
// map.
int Recorder::ActiveJobs() {
  std::lock_guard<std::mutex> lock(mu_);
  int n = static_cast<int>(teacher_active_.size());
  for (const auto& [id, list] : active_) n += static_cast<int>(list.size());
  return n;
}

// Stops everything and blocks until the files are stored or given up. Later calls return at once,
// so the destructor may follow an explicit call.
void Recorder::Shutdown() {
  std::vector<JobPtr> jobs;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (shut_down_) return;
    // Set under the same lock that empties the maps, so a job still being started is handed back
    // by RegisterLocked and finalized by its own caller.
    shut_down_ = true;
    for (auto& [id, j] : teacher_active_) jobs.push_back(std::move(j));
    for (auto& [id, list] : active_) {
      for (JobPtr& j : list) jobs.push_back(std::move(j));
    }
    teacher_active_.clear();
    active_.clear();
    for (const JobPtr& j : jobs) ReleaseJobClaimsLocked(*j);
  }
  // Every child stops at once; the files are then stored one after another.
  for (const JobPtr& j : jobs) {
    if (j->child) j->child->WriteAndCloseStdin("q");
  }
  // The children have all been asked to stop by now, so while one file is uploading the others are
  // already finishing theirs.
  for (const JobPtr& j : jobs) FinalizeJob(j);
}

}  // namespace orvella::recorder
