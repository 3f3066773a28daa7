#include "pkg/filedispatch/filedispatch.h"

#include "pkg/text/text.h"

namespace orvella::filedispatch {

bool IsPostAction(std::string_view action) {
  return action == kActionRun || action == kActionNone || action == kActionReveal ||
         action == kActionOpenInApp || action == kActionOpenSystem;
}

bool IsDelivered(std::string_view status) { return status == kDownloaded || status == kOpened; }

const std::vector<std::string>& RunWhitelist() {
  static const std::vector<std::string> kList = {".exe", ".bat", ".cmd", ".msi"};
  return kList;
}

std::string FileExtension(std::string_view file_name) {
  for (size_t i = file_name.size(); i > 0; --i) {
    const char ch = file_name[i - 1];
    if (ch == '/' || ch == '\\') return {};
    if (ch == '.') return std::string(file_name.substr(i - 1));
  }
  return {};
}

bool IsRunAllowed(std::string_view file_name) {
  const std::string ext = text::ToLower(FileExtension(file_name));
  if (ext.empty()) return false;
  for (const std::string& allowed : RunWhitelist()) {
    if (ext == allowed) return true;
  }
  return false;
}

ojson ToJSON(const TaskSummary& v) {
  ojson j = ojson::object();
  j["id"] = v.id;
  j["session_id"] = v.session_id;
  j["title"] = v.title;
  j["post_action"] = v.post_action;
  j["target_seat_nos"] = v.target_seat_nos ? ojson(*v.target_seat_nos) : ojson(nullptr);
  j["status"] = v.status;
  j["files_count"] = v.files_count;
  j["targets_count"] = v.targets_count;
  j["deliveries_total"] = v.deliveries_total;
  j["deliveries_downloaded"] = v.deliveries_downloaded;
  j["deliveries_opened"] = v.deliveries_opened;
  j["deliveries_failed"] = v.deliveries_failed;
  j["created_at"] = v.created_at;
  return j;
}

ojson ToJSON(const FileItem& v) {
  ojson j = ojson::object();
  j["id"] = v.id;
  j["file_name"] = v.file_name;
  j["content_type"] = v.content_type;
  if (!v.md5.empty()) j["md5"] = v.md5;
  if (!v.sha256.empty()) j["sha256"] = v.sha256;
  j["size_bytes"] = v.size_bytes;
  j["sort_order"] = v.sort_order;
  return j;
}

ojson ToJSON(const DeliveryItem& v) {
  ojson j = ojson::object();
  j["id"] = v.id;
  j["file_id"] = v.file_id;
  j["device_id"] = v.device_id;
  j["seat_no"] = v.seat_no;
  j["status"] = v.status;
  if (v.bytes_received != 0) j["bytes_received"] = v.bytes_received;
  if (!v.error_message.empty()) j["error_message"] = v.error_message;
  if (!v.file_name.empty()) j["file_name"] = v.file_name;
  return j;
}

ojson ToJSON(const TaskDetail& v) {
  ojson j = ToJSON(v.summary);
  ojson files = ojson::array();
  for (const FileItem& f : v.files) files.push_back(ToJSON(f));
  j["files"] = std::move(files);
  if (!v.deliveries.empty()) {
    ojson deliveries = ojson::array();
    for (const DeliveryItem& d : v.deliveries) deliveries.push_back(ToJSON(d));
    j["deliveries"] = std::move(deliveries);
  }
  return j;
}

ojson ToJSON(const DeviceFilePayload& v) {
  ojson j = ojson::object();
  j["delivery_id"] = v.delivery_id;
  j["file_id"] = v.file_id;
  j["file_name"] = v.file_name;
  j["content_type"] = v.content_type;
  j["download_url"] = v.download_url;
  if (!v.md5.empty()) j["md5"] = v.md5;
  if (!v.sha256.empty()) j["sha256"] = v.sha256;
  j["size_bytes"] = v.size_bytes;
  return j;
}

ojson ToJSON(const DevicePayload& v) {
  ojson j = ojson::object();
  j["task_id"] = v.task_id;
  j["title"] = v.title;
  j["post_action"] = v.post_action;
  ojson files = ojson::array();
  for (const DeviceFilePayload& f : v.files) files.push_back(ToJSON(f));
  j["files"] = std::move(files);
  return j;
}

}  // namespace orvella::filedispatch
