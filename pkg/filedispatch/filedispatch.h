// Lesson file dispatch as the API shows it: the views of dispatch tasks, their files and
// deliveries that the teacher console reads, the payload in which a terminal receives the files
// of one task, and the run whitelist. Times in these views are Unix seconds.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::filedispatch {

using ojson = nlohmann::ordered_json;

// Post actions: what a terminal does with the files once it has them.
inline constexpr char kActionOpenInApp[] = "open_in_app";
inline constexpr char kActionOpenSystem[] = "open_system";
inline constexpr char kActionReveal[] = "reveal";
inline constexpr char kActionNone[] = "none";
inline constexpr char kActionRun[] = "run";
// Exactly one of the five (case-sensitive).
bool IsPostAction(std::string_view action);

// Delivery statuses.
inline constexpr char kPending[] = "pending";
inline constexpr char kNotified[] = "notified";
inline constexpr char kDownloading[] = "downloading";
inline constexpr char kDownloaded[] = "downloaded";
inline constexpr char kOpened[] = "opened";
inline constexpr char kFailed[] = "failed";
// "downloaded" or "opened".
bool IsDelivered(std::string_view status);

// The extensions a "run" task may carry, in this order: ".exe", ".bat", ".cmd", ".msi".
const std::vector<std::string>& RunWhitelist();
// The file name's extension: from its last "." to the end, case kept; "" when a "/" or "\"
// comes before any "." (searching backwards) or there is no ".".
std::string FileExtension(std::string_view file_name);
// The extension, lower-cased, is in the run whitelist.
bool IsRunAllowed(std::string_view file_name);

struct TaskSummary {
  int64_t id = 0;
  int64_t session_id = 0;
  std::string title;
  std::string post_action;
  std::optional<std::vector<std::string>> target_seat_nos;  // null when none were asked for
  std::string status;
  int64_t files_count = 0;
  int64_t targets_count = 0;
  int64_t deliveries_total = 0;
  int64_t deliveries_downloaded = 0;
  int64_t deliveries_opened = 0;
  int64_t deliveries_failed = 0;
  int64_t created_at = 0;  // Unix seconds
};

struct FileItem {
  int64_t id = 0;
  std::string file_name;
  std::string content_type;
  std::string md5;     // left out when empty
  std::string sha256;  // left out when empty
  int64_t size_bytes = 0;
  int sort_order = 0;
};

struct DeliveryItem {
  int64_t id = 0;
  int64_t file_id = 0;
  std::string device_id;
  std::string seat_no;
  std::string status;
  int64_t bytes_received = 0;  // left out when 0
  std::string error_message;   // left out when empty
  std::string file_name;       // left out when empty
};

struct TaskDetail {
  TaskSummary summary;
  std::vector<FileItem> files;
  std::vector<DeliveryItem> deliveries;  // the key is left out when empty
};

// One delivery as a terminal receives it.
struct DeviceFilePayload {
  int64_t delivery_id = 0;
  int64_t file_id = 0;
  std::string file_name;
  std::string content_type;
  std::string download_url;
  std::string md5;     // left out when empty
  std::string sha256;  // left out when empty
  int64_t size_bytes = 0;
};

// The files of one task for one terminal (the push "device.file_dispatch" and the pending list).
struct DevicePayload {
  int64_t task_id = 0;
  std::string title;
  std::string post_action;
  std::vector<DeviceFilePayload> files;
};

ojson ToJSON(const TaskSummary& v);
ojson ToJSON(const FileItem& v);
ojson ToJSON(const DeliveryItem& v);
// The summary's keys at the top level, then "files" and "deliveries".
ojson ToJSON(const TaskDetail& v);
ojson ToJSON(const DeviceFilePayload& v);
ojson ToJSON(const DevicePayload& v);

}  // namespace orvella::filedispatch
