// Recordings and submission files of finished sessions upward, one file at a time, each
// streamed from the object store and logged once it arrived.
#include <exception>
#include <optional>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/nodesync/file_logs.h"
#include "internal/repository/nodesync/outbound_log.h"
#include "internal/repository/submissions/session_seat_flag.h"
#include "internal/services/sync/nodesync/service.h"
#include "internal/services/sync/nodesync/transfer.h"
#include "platform/fiber/fiber.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"

namespace orvella::nodesync {
namespace {

constexpr char kRecordingsOff[] = "recording sync not enabled";
constexpr char kFilesOff[] = "submission file sync not enabled";

// Text that is not one of the two names means no filter. "metadata_only" would also land here, so
// callers return before asking for a filter.
repository::FileRoleFilter FilterOf(const std::string& scope) {
  if (scope == "videos") return repository::FileRoleFilter::kVideos;
  if (scope == "answer_cards") return repository::FileRoleFilter::kAnswerCards;
  return repository::FileRoleFilter::kAll;
}

// The last attempt's status, "" without one (or when it cannot be read).
template <typename F>
std::string LastStatus(F read) {
  try {
    return read();
  } catch (const std::exception& e) {
    repository::SkipStep("read last upload status", e);
    return "";
  }
}

// The outcome goes to the file's log row; a failed write leaves the file pending.
template <typename F>
void Log(F write) {
  try {
    write();
  } catch (const std::exception& e) {
    log::Warn("sync file log failed", {{"error", pg::ErrorMessage(e)}});
  }
}

}  // namespace

// Runs fn on the upload clock when called from a fiber and directly otherwise. Either way the
// caller gets fn's value or its exception, as if it had called fn itself.
template <typename F>
auto Service::OnUploadTask(F&& fn) -> decltype(fn()) {
  using R = decltype(fn());
  if (!fiber::InFiber()) return fn();
  // A request's fiber waits for the upload task, which streams without holding its thread.
  std::optional<R> out;
  std::exception_ptr error;
  auto done = std::make_shared<fiber::Event>();
  // fn, out and error are captured by reference, which holds because the caller stays in Wait
  // until the task is done with them. The event is shared by copy instead: the waiter may wake and
  // leave while Set is still running, and the task's copy keeps the event alive.
  uploads_->After(std::chrono::milliseconds(0), [&, done] {
    try {
      out.emplace(fn());
    } catch (...) {
      error = std::current_exception();
    }
    done->Set();
  });
  done->Wait();
  if (error) std::rethrow_exception(error);
  if (!out) throw SyncError("sync stopped");
  return std::move(*out);
}

// Returns how many listed recordings are at the upper node, not how many this call sent. With
// three listed, one already logged as sent, one of zero bytes and one uploaded now, the result is
// 2. A failing file is logged with its reason and the loop goes on.
int Service::UploadSessionRecordings(const Snapshot& s, int64_t session_id) {
  const int64_t limit = MaxBytes(s);
  int sent = 0;
  for (const repository::SessionRecording& r :
       repository::ListUnsyncedSessionRecordings(store_, session_id)) {
    if (LastStatus([&] { return repository::GetRecordingOutboundStatus(store_, r.id); }) ==
        repository::kSyncSuccess) {
      ++sent;  // a concurrent run sent it
      continue;
    }
    // An empty text stands for success from here on: it decides the status, what goes into the log
    // row and whether the file counts. Size checks fill it without touching the object store.
    std::string error;
    if (r.size_bytes <= 0) {
      error = "empty recording";
    } else if (r.size_bytes > limit) {
      error = "recording exceeds max size " + std::to_string(limit);
    } else {
      try {
        const syncproto::RecordingPushMetadata meta{.external_session_id = r.session_id,
                                                    .external_recording_id = r.id,
                                                    .seat_no = r.seat_no,
                                                    .role = r.role,
                                                    .size_bytes = r.size_bytes,
                                                    .started_at = r.started_at,
                                                    .ended_at = r.ended_at};
        UploadFromStore(minio_, r.bucket, r.object_key,
                        [&](const syncclient::Source& src) { s.client->PushRecording(meta, src); });
      } catch (const std::exception& e) {
        error = e.what();
      }
    }
    const std::string status = error.empty() ? repository::kSyncSuccess : repository::kSyncFailed;
    Log([&] { repository::UpsertRecordingOutboundLog(store_, r.id, r.session_id, status, error); });
    if (error.empty()) ++sent;
  }
  return sent;
}

// Works like UploadSessionRecordings, with a scope that narrows the list and priority seats that
// affect its order. The seats are a preference: failing to read them changes the order but does
// not stop the upload.
int Service::UploadSessionSubmissionFiles(const Snapshot& s, int64_t session_id,
                                          const std::string& scope) {
  if (scope == "metadata_only") return 0;
  std::vector<std::string> seats;
  if (session_id > 0) {
    try {
      seats = repository::ListSessionUploadPrioritySeats(store_, session_id);
    } catch (const std::exception& e) {
      repository::SkipStep("read upload priority seats", e, {{"session_id", session_id}});
      seats.clear();  // ordered as if there were none
    }
  }
  const int64_t limit = MaxBytes(s);
  int sent = 0;
  for (const repository::SubmissionFileToSync& f :
       repository::ListUnsyncedSubmissionFiles(store_, session_id, FilterOf(scope), seats)) {
    if (LastStatus([&] {
          return repository::GetSubmissionFileOutboundStatus(store_, f.file_id);
        }) == repository::kSyncSuccess) {
      ++sent;
      continue;
    }
    std::string error;
    if (f.size_bytes <= 0) {
      error = "empty file";
    } else if (f.size_bytes > limit) {
      error = "file exceeds max size " + std::to_string(limit);
    } else {
      try {
        // The metadata needs a type even when the row has none, so the generic binary type stands
        // in.
        const std::string type =
            f.content_type.empty() ? "application/octet-stream" : f.content_type;
        const syncproto::SubmissionFilePushMetadata meta{.external_session_id = f.session_id,
                                                         .external_submission_id = f.submission_id,
                                                         .external_file_id = f.file_id,
                                                         .file_role = f.file_role,
                                                         .seat_no = f.seat_no,
                                                         .device_id = f.device_id,
                                                         .size_bytes = f.size_bytes,
                                                         .md5 = f.md5,
                                                         .content_type = type};
        UploadFromStore(minio_, f.bucket, f.object_key, [&](const syncclient::Source& src) {
          s.client->PushSubmissionFile(meta, src);
        });
      } catch (const std::exception& e) {
        error = e.what();
      }
    }
    const std::string status = error.empty() ? repository::kSyncSuccess : repository::kSyncFailed;
    Log([&] {
      repository::UpsertSubmissionFileOutboundLog(store_, f.file_id, f.session_id, status, error);
    });
    if (error.empty()) ++sent;
  }
  return sent;
}

// The checks run on the caller's side, so a switched-off sync is reported at once and nothing is
// queued. The local pointer s keeps the snapshot and its client alive for the whole upload, even
// if the settings are saved meanwhile.
int Service::PushSessionRecordings(int64_t session_id) {
  const std::shared_ptr<const Snapshot> s = snapshot();
  if (mode_ != "school" || !FullOutbound(*s) || !s->cfg.recording_sync) {
    throw SyncError(kRecordingsOff);
  }
  return OnUploadTask([&] { return UploadSessionRecordings(*s, session_id); });
}

// One snapshot serves the whole run, so a change of settings during it takes effect on the next
// run.
int Service::PushPendingRecordings() {
  const std::shared_ptr<const Snapshot> s = snapshot();
  if (mode_ != "school" || !FullOutbound(*s) || !s->cfg.recording_sync) {
    throw SyncError(kRecordingsOff);
  }
  return OnUploadTask([&] {
    int sent = 0;
    for (int64_t id : repository::ListSessionIDsWithPendingRecordingSync(store_)) {
      // File failures are handled inside the call, so what arrives here concerns the session as a
      // whole, such as a failed listing. That session adds nothing to the sum and the others still
      // get their turn.
      try {
        sent += UploadSessionRecordings(*s, id);
      } catch (const std::exception& e) {
        log::Warn("session recordings upload failed",
                  {{"session_id", id}, {"error", std::string(e.what())}});
        // the next session
      }
    }
    return sent;
  });
}

int Service::PushSessionSubmissionFiles(int64_t session_id, const std::string& scope) {
  const std::shared_ptr<const Snapshot> s = snapshot();
  if (mode_ != "school" || !FullOutbound(*s) || !s->cfg.submission_file_sync) {
    throw SyncError(kFilesOff);
  }
  // Comes after the gate, so a disabled sync still throws for this scope; with sync enabled it
  // returns 0 without queueing a task.
  if (scope == "metadata_only") return 0;
  return OnUploadTask([&] { return UploadSessionSubmissionFiles(*s, session_id, scope); });
}

// Applies one scope to the sessions with pending files. Sessions are taken in the order the
// repository lists them, and the seat priority works within a session, not across them.
int Service::PushPendingSubmissionFilesWithScope(const std::string& scope) {
  const std::shared_ptr<const Snapshot> s = snapshot();
  if (mode_ != "school" || !FullOutbound(*s) || !s->cfg.submission_file_sync) {
    throw SyncError(kFilesOff);
  }
  if (scope == "metadata_only") return 0;
  return OnUploadTask([&] {
    int sent = 0;
    for (int64_t id : repository::ListSessionIDsWithPendingSubmissionFileSync(store_)) {
      try {
        sent += UploadSessionSubmissionFiles(*s, id, scope);
      } catch (const std::exception& e) {
        log::Warn("session submission files upload failed",
                  {{"session_id", id}, {"error", std::string(e.what())}});
        // the next session
      }
    }
    return sent;
  });
}

}  // namespace orvella::nodesync
