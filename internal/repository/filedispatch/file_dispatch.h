// Lesson file dispatch: files staged for a session (uploaded, or taken over from the session's
// teaching assets), dispatch tasks that send a set of staged files to the terminals of chosen
// seats, the task's own copy of each file, and one delivery per file and terminal whose progress
// the terminal reports.
//
// Delivery states: "pending" at creation; "notified" after a push carried it (only from
// "pending"); "downloading", "downloaded", "opened" or "failed" as the terminal reports, whatever
// the current state; "failed" back to "pending" on the teacher's retry. "downloaded" and
// "opened" count as delivered and leave the terminal's pending list.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"
#include "pkg/filedispatch/filedispatch.h"

namespace orvella::repository {

// A refusal of the dispatch store; what() is the reply's text: "no staged files", "some staged
// files not found", "no files", "no target devices".
class FileDispatchError : public Refusal {
 public:
  explicit FileDispatchError(const std::string& text) : Refusal(kInvalid, text) {}
};

// The staged file is one of a dispatch task's files and stays.
class StagedFileInUse : public Refusal {
 public:
  StagedFileInUse() : Refusal(kConflict, "staged file is used by a dispatch task") {}
};

struct FileDispatchStagedFile {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t session_id = 0;
  std::string file_name;
  std::string content_type;
  std::string object_key;
  std::string bucket;
  std::string md5;     // lower-case hex; "" for files taken from teaching assets
  std::string sha256;  // lower-case hex; "" until computed
  int64_t size_bytes = 0;
  std::optional<int64_t> created_by;
  TimePoint created_at;
};

struct FileDispatchTask {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t session_id = 0;
  std::string title;
  std::string post_action;
  std::optional<std::vector<std::string>> target_seat_nos;  // none: every online terminal
  std::string status;
  std::optional<int64_t> created_by;
  TimePoint created_at;
};

struct FileDispatchFile {
  int64_t id = 0;
  int64_t task_id = 0;
  std::optional<int64_t> staged_id;
  std::string file_name;
  std::string content_type;
  std::string object_key;
  std::string bucket;
  std::string md5;
  std::string sha256;
  int64_t size_bytes = 0;
  int sort_order = 0;
};

// A delivery with its file's and task's columns.
struct FileDispatchDelivery {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t task_id = 0;
  int64_t file_id = 0;
  std::string device_id;
  std::string seat_no;
  std::string status;
  int64_t bytes_received = 0;
  std::string error_message;
  std::optional<TimePoint> notified_at;
  std::optional<TimePoint> downloaded_at;
  std::optional<TimePoint> opened_at;
  TimePoint updated_at;
  // joined, read-only
  std::string file_name;
  std::string content_type;
  std::string object_key;
  std::string bucket;
  std::string md5;
  std::string sha256;
  int64_t size_bytes = 0;
  int sort_order = 0;
  std::string post_action;
  std::string task_title;
};

// ---- Staged files

struct NewStagedFile {
  int64_t session_id = 0;
  std::string file_name;
  std::string content_type;
  int64_t size_bytes = 0;
  std::string object_key;
  std::string bucket;
  std::string md5;
  std::string sha256;
  std::optional<int64_t> created_by;
};

FileDispatchStagedFile CreateFileDispatchStagedFile(Store& store, const NewStagedFile& in);
// Stages an uploaded file once per upload slot: the row written with `upload_id` (not empty), or,
// when the session already has a row of that slot (a completion sent again, also at the same
// moment), that row as it is.
FileDispatchStagedFile StageFileDispatchUpload(Store& store, const NewStagedFile& in,
                                               std::string_view upload_id);
// The session's row staged from the upload slot; none without one (or for an empty ID).
std::optional<FileDispatchStagedFile> FindFileDispatchStagedByUploadID(Store& store,
                                                                       int64_t session_id,
                                                                       std::string_view upload_id);
// Whether a staged row or a dispatch task's file of the session still names the object.
bool IsFileDispatchObjectReferenced(Store& store, int64_t session_id, std::string_view bucket,
                                    std::string_view object_key);
// Several rows in one statement; returned in the order given.
std::vector<FileDispatchStagedFile> CreateFileDispatchStagedFiles(
    Store& store, const std::vector<NewStagedFile>& in);
// Throws NotFound.
FileDispatchStagedFile GetFileDispatchStagedFile(Store& store, int64_t staged_id);
// Highest ID first.
std::vector<FileDispatchStagedFile> ListFileDispatchStagedFiles(Store& store, int64_t session_id);
// The session's rows of those IDs in ascending ID. Throws FileDispatchError "no staged files"
// for an empty list (no query) and "some staged files not found" when not every ID names a
// distinct row of the session (an ID given twice fails too).
std::vector<FileDispatchStagedFile> GetFileDispatchStagedFilesByIDs(
    Store& store, int64_t session_id, const std::vector<int64_t>& ids);
// Deletes the session's staged row and returns it as it was. Throws NotFound (no row, or one of
// another session) and StagedFileInUse when a task's file was made from it. The row is locked
// for the check, so a task being created from it is waited for.
FileDispatchStagedFile DeleteFileDispatchStagedFile(Store& store, int64_t session_id,
                                                    int64_t staged_id);
// The newest row of the session with the object key (trimmed). Throws NotFound, also for an
// empty key.
FileDispatchStagedFile FindFileDispatchStagedByObjectKey(Store& store, int64_t session_id,
                                                         std::string_view object_key);
// The newest row of the session for each of the keys that has one, in one statement.
std::map<std::string, FileDispatchStagedFile> FindFileDispatchStagedByObjectKeys(
    Store& store, int64_t session_id, const std::vector<std::string>& object_keys);

// A file's digest and real size, as computed from the stored object.
struct StagedDigest {
  int64_t staged_id = 0;
  std::string sha256;
  int64_t size_bytes = 0;
};
// Writes the digests and sizes of several staged rows in one statement.
void SetFileDispatchStagedDigests(Store& store, const std::vector<StagedDigest>& digests);

// ---- Tasks, files and deliveries

// A terminal of the session as task creation sees it.
struct DispatchDevice {
  std::string device_id;
  std::string seat_no;
  bool online = false;
};
// The terminals, in order, that are online and have a device ID that is not blank.
std::vector<DispatchDevice> FilterOnlineSessionDevices(const std::vector<DispatchDevice>& devices);

struct NewFileDispatchTask {
  int64_t session_id = 0;
  std::string title;
  std::string post_action;
  std::optional<int64_t> created_by;
  std::optional<std::vector<std::string>> target_seat_nos;  // none: stored as JSON null
};

// Creates the task, one file row per staged file (in the given order, sort order from 0, digests
// and sizes copied) and one "pending" delivery per file and kept terminal, in one transaction.
// Terminals are kept when the target list (trimmed, blanks dropped) is empty or holds their
// trimmed seat number, and their device ID is not empty; seat numbers are compared as text.
// Throws FileDispatchError "no files", "no target devices" (nothing written), "some staged files
// not found" (a staged row went away meanwhile). Returns the task read back.
FileDispatchTask CreateFileDispatchTask(Store& store, const NewFileDispatchTask& in,
                                        const std::vector<FileDispatchStagedFile>& files,
                                        const std::vector<DispatchDevice>& devices);
// Throws NotFound.
FileDispatchTask GetFileDispatchTask(Store& store, int64_t task_id);
// The session's tasks with their counts, highest ID first.
std::vector<filedispatch::TaskSummary> ListFileDispatchTasks(Store& store, int64_t session_id);
// The task's summary, files and deliveries. Throws NotFound.
filedispatch::TaskDetail GetFileDispatchTaskDetail(Store& store, int64_t task_id);
// By sort order, then ID.
std::vector<FileDispatchFile> ListFileDispatchFiles(Store& store, int64_t task_id);
// By seat number, the file's sort order, then ID.
std::vector<FileDispatchDelivery> ListFileDispatchDeliveries(Store& store, int64_t task_id);
// The terminal's deliveries of active tasks in "pending", "notified", "downloading" or "failed",
// by task, the file's sort order, then ID.
std::vector<FileDispatchDelivery> ListPendingFileDispatchForDevice(Store& store,
                                                                   std::string_view device_id);
// The terminal's deliveries of one task in any status, by the file's sort order, then ID.
std::vector<FileDispatchDelivery> ListFileDispatchDeliveriesByDeviceTask(Store& store,
                                                                         std::string_view device_id,
                                                                         int64_t task_id);
// Throws NotFound.
FileDispatchDelivery GetFileDispatchDelivery(Store& store, int64_t delivery_id);
// A terminal's report: the status; the byte count only when above 0; the error text always;
// "downloaded" sets downloaded_at, "opened" downloaded_at and opened_at, each only where unset.
// Throws NotFound when no delivery has both the ID and the device ID.
void UpdateFileDispatchDelivery(Store& store, int64_t delivery_id, std::string_view device_id,
                                std::string_view status, int64_t bytes_received,
                                std::string_view error_message);
// "pending" ones become "notified"; notified_at set where unset; updated_at now.
void MarkFileDispatchDeliveriesNotified(Store& store, const std::vector<int64_t>& delivery_ids);
// The task's "failed" deliveries back to "pending" with no error text and no bytes; how many.
int64_t RetryFailedFileDispatchDeliveries(Store& store, int64_t task_id);

// The lesson report's figures: the session's tasks, their deliveries, and those delivered.
struct FileDispatchTotals {
  int64_t tasks = 0;
  int64_t deliveries = 0;
  int64_t delivered = 0;
};
FileDispatchTotals FileDispatchReportTotals(Store& store, int64_t session_id);

}  // namespace orvella::repository
