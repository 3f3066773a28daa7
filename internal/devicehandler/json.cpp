// Reply forms of terminals.
#include <nlohmann/json.hpp>

#include "internal/devicehandler/devicehandler.h"
#include "internal/repository/labs/device.h"
#include "pkg/text/text.h"

namespace orvella::devicehandler {
namespace {

// A stored JSON document as a value (key order kept); null when it is not JSON.
web::ojson RawJSON(const std::string& stored) {
  web::ojson j = web::ojson::parse(stored, nullptr, false);
  return j.is_discarded() ? web::ojson(nullptr) : j;
}

}  // namespace

web::ojson ToJSON(const repository::ClientDevice& v) {
  web::ojson j = web::ojson::object();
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
  if (!v.hardware_status.empty()) j["hardware_status"] = RawJSON(v.hardware_status);
  if (!v.bandwidth_json.empty()) j["bandwidth_json"] = RawJSON(v.bandwidth_json);
  if (!v.system_inventory.empty()) j["system_inventory"] = RawJSON(v.system_inventory);
  j["online"] = v.online;
  if (v.streaming) j["streaming"] = true;
  if (v.active_session_id) j["active_session_id"] = *v.active_session_id;
  return j;
}

}  // namespace orvella::devicehandler
