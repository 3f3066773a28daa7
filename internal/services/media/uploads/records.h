// The records the upload service reads and writes, and the terminals' presence, seen through one
// small interface so the service does not depend on how they are stored. The composition root
// binds it to the store and the presence tracker (StoreRecords); tests may bind a fake.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::upload {

// Statuses of an upload task.
inline constexpr char kTaskPending[] = "pending";
inline constexpr char kTaskUploading[] = "uploading";
inline constexpr char kTaskCompleted[] = "completed";
inline constexpr char kTaskFailed[] = "failed";

// One presigned upload of a terminal.
struct UploadTask {
  std::string id;  // the upload ID, a version-4 UUID
  std::string device_id;
  int64_t session_id = 0;
  std::string file_role;  // as the terminal sent it
  std::string bucket;
  std::string object_key;
  std::string content_type;
  std::string status;
};

// What the service needs of a terminal's submission.
struct SubmissionRef {
  int64_t id = 0;
  std::string seat_no;
};

// The file a completion adds to the submission.
struct CompletedFile {
  int64_t submission_id = 0;
  std::string file_role;
  std::string bucket;
  std::string object_key;
  std::string md5;  // as the terminal sent it
  int64_t size_bytes = 0;
  std::string content_type;
  std::string server_md5;
  bool md5_verified = false;
  std::optional<int> media_width;
  std::optional<int> media_height;
  std::string video_codec;
  std::optional<int64_t> video_duration_ms;
};

// The active upload slots of one terminal.
struct TerminalSlots {
  std::string device_id;
  int64_t slots = 0;
};

class Records {
 public:
  virtual ~Records() = default;

  // Upload tasks in status "pending" or "uploading" whose presigned URL is still valid, of
  // sessions still running, per terminal (an abandoned slot stops counting once nobody can
  // upload through it).
  virtual std::vector<TerminalSlots> ActiveUploadSlots() = 0;
  // Whether each terminal is present (its presence, renewed by its heartbeats, has not lapsed),
  // in the order given.
  virtual std::vector<bool> ArePresent(const std::vector<std::string>& device_ids) = 0;
  // The session's upload-priority seats in their order; empty when none.
  virtual std::vector<std::string> ListSessionUploadPrioritySeats(int64_t session_id) = 0;
  // Whether an upload of the session from a terminal at one of the seats is "pending" or
  // "uploading" with a valid URL.
  virtual bool HasPendingUploadsFromPrioritySeats(int64_t session_id,
                                                  const std::vector<std::string>& seat_nos) = 0;
  // The terminal's seat number in the session; none when it has no row there.
  virtual std::optional<std::string> GetSessionDeviceSeatNo(int64_t session_id,
                                                            std::string_view device_id) = 0;
  virtual SubmissionRef GetOrCreateSubmission(int64_t session_id, std::string_view device_id) = 0;
  // Inserts the task in status "pending".
  virtual void CreateUploadTask(const UploadTask& task) = 0;
  // Throws upload::Error("upload task not found") for an unknown ID.
  virtual UploadTask GetUploadTask(std::string_view id) = 0;
  // In one transaction: the task becomes "completed" with the server's MD5, the stored size and
  // the completion time, and the file is added to its submission. Returns false without writing
  // when the task was completed already (by a completion running at the same time).
  virtual bool CompleteUploadTask(std::string_view task_id, const std::string& server_md5,
                                  int64_t size_bytes, const CompletedFile& file) = 0;
  // The task becomes "failed" unless it was completed.
  virtual void FailUploadTask(std::string_view task_id) = 0;
  // Appends a session event with no acting user.
  virtual void AppendSessionEvent(int64_t session_id, std::string_view event_type,
                                  const std::string& payload_json) = 0;
};

}  // namespace orvella::upload
