// Upload tasks: one presigned upload of a terminal between its start and its completion. The ID
// is a version-4 UUID chosen by the caller. Status: "pending" when created, "completed" by the
// completion, "failed" when the uploaded object fails verification. "pending" and "uploading"
// count as active uploads, but only while the task's presigned URL is valid
// (kUploadTaskURLLifetime after its creation): a slot that a terminal never completes stops
// counting toward the upload limits once nobody can upload through it any more.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/submissions/submission.h"

namespace orvella::repository {

// How long the presigned PUT URL of a task is valid; the upload service presigns with it.
inline constexpr std::chrono::minutes kUploadTaskURLLifetime{15};

inline constexpr char kUploadPending[] = "pending";
inline constexpr char kUploadUploading[] = "uploading";
inline constexpr char kUploadCompleted[] = "completed";
inline constexpr char kUploadFailed[] = "failed";

// No upload task has the ID.
class UploadTaskNotFound : public NotFound {
 public:
  UploadTaskNotFound() : NotFound("upload task not found") {}
};

struct UploadTask {
  std::string id;
  std::string device_id;
  int64_t session_id = 0;
  std::string file_role;
  std::string bucket;
  std::string object_key;
  std::string content_type;
  std::string status;
  std::chrono::system_clock::time_point created_at;
};

// Inserts a "pending" task with the given values (status and created_at of `task` are ignored).
void CreateUploadTask(Store& store, const UploadTask& task);

// Throws UploadTaskNotFound.
UploadTask GetUploadTask(Store& store, std::string_view upload_id);

// Tasks of every session in status "pending" / "pending" or "uploading" whose URL is still
// valid.
int64_t CountPendingUploadTasks(Store& store);
int64_t CountActiveUploadTasks(Store& store);

// The active tasks (as CountActiveUploadTasks counts them) of sessions still running, per
// terminal, in device ID order: the slots someone may still upload through.
struct TerminalUploadSlots {
  std::string device_id;
  int64_t slots = 0;
};
std::vector<TerminalUploadSlots> ActiveUploadSlotsOfRunningSessions(Store& store);

// The uploaded object failed verification: the task, unless completed, becomes "failed" and
// stops counting as active. Returns whether a row changed; UploadTaskNotFound for an unknown ID.
bool MarkUploadTaskFailed(Store& store, std::string_view upload_id);

// The verified facts of a completed upload.
struct UploadCompletion {
  int64_t submission_id = 0;
  std::string client_md5;  // as the terminal sent it, stored as the file's md5
  std::string server_md5;  // stored as the task's md5 and the file's server_md5
  int64_t size_bytes = 0;  // the stored object's size
  bool md5_verified = false;
  std::optional<int64_t> media_width;
  std::optional<int64_t> media_height;
  std::string video_codec;
  std::optional<int64_t> video_duration_ms;
};

// Completes a task and adds its file to the submission in one transaction: the task becomes
// "completed" (md5 the server's, size, completed_at now) and one submission_files row gets the
// task's role, bucket, key and content type with the given facts. Either both are written or
// neither. Returns false, writing nothing, when the task was completed already (a repeated
// completion adds no second file); UploadTaskNotFound for an unknown ID.
bool CompleteUploadTaskWithFile(Store& store, std::string_view upload_id,
                                const UploadCompletion& done);

}  // namespace orvella::repository
