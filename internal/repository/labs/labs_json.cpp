#include "internal/repository/labs/labs_json.h"

#include "internal/repository/labs/device.h"
#include "internal/repository/labs/lab.h"
#include "internal/repository/labs/seat.h"
#include "pkg/text/text.h"

namespace orvella::repository {
namespace {

using ojson = nlohmann::ordered_json;

// A stored JSON document as a value (key order kept); null when it is not JSON.
ojson DeviceDocument(const std::string& stored) {
  ojson j = ojson::parse(stored, nullptr, false);
  return j.is_discarded() ? ojson(nullptr) : j;
}

}  // namespace

ojson ToJSON(const Lab& v) {
  ojson j = ojson::object();
  j["id"] = v.id;
  j["name"] = v.name;
  j["subject"] = v.subject;
  j["room_type"] = v.room_type;
  j["location"] = v.location;
  j["remark"] = v.remark;
  j["layout_rows"] = v.layout_rows;
  j["layout_cols"] = v.layout_cols;
  j["seat_count"] = v.seat_count;
  j["device_count"] = v.device_count;
  j["created_at"] = text::FormatRFC3339Nano(v.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(v.updated_at);
  return j;
}

ojson ToJSON(const Seat& v) {
  ojson j = ojson::object();
  j["id"] = v.id;
  j["lab_id"] = v.lab_id;
  j["seat_no"] = v.seat_no;
  j["device_sn"] = v.device_sn;
  j["remark"] = v.remark;
  if (v.layout_row) j["layout_row"] = *v.layout_row;
  if (v.layout_col) j["layout_col"] = *v.layout_col;
  j["created_at"] = text::FormatRFC3339Nano(v.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(v.updated_at);
  return j;
}

ojson ToJSON(const ClientDevice& v) {
  ojson j = ojson::object();
  j["id"] = v.id;
  j["device_id"] = v.device_id;
  j["device_sn"] = v.device_sn;
  j["device_name"] = v.device_name;
  j["platform"] = v.platform;
  if (v.seat_id) j["seat_id"] = *v.seat_id;
  if (!v.seat_no.empty()) j["seat_no"] = v.seat_no;
  if (v.lab_id) j["lab_id"] = *v.lab_id;
  if (!v.lab_name.empty()) j["lab_name"] = v.lab_name;
  j["status"] = v.status;
  j["registered_at"] = text::FormatRFC3339Nano(v.registered_at);
  if (v.last_seen_at) j["last_seen_at"] = text::FormatRFC3339Nano(*v.last_seen_at);
  j["app_version"] = v.app_version;
  if (!v.hardware_status.empty()) j["hardware_status"] = DeviceDocument(v.hardware_status);
  if (!v.bandwidth_json.empty()) j["bandwidth_json"] = DeviceDocument(v.bandwidth_json);
  if (!v.system_inventory.empty()) j["system_inventory"] = DeviceDocument(v.system_inventory);
  j["online"] = v.online;
  if (v.streaming) j["streaming"] = true;
  if (v.active_session_id) j["active_session_id"] = *v.active_session_id;
  return j;
}

}  // namespace orvella::repository
