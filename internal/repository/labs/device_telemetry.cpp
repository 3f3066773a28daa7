#include "internal/repository/labs/device_telemetry.h"

#include <nlohmann/json.hpp>
#include <string>

#include "platform/pg/pg.h"

namespace orvella::repository {
namespace {

void WriteDocument(Store& store, const char* column, std::string_view device_id,
                   std::string_view json) {
  const std::string sql = std::string("UPDATE client_devices SET ") + column +
                          " = $2::json, last_seen_at = now()"
                          " WHERE device_id = $1 AND status = 'active'";
  store.pool.Exec(sql, device_id, json.empty() ? std::string_view("{}") : json);
}

}  // namespace

void UpdateDeviceBandwidthResult(Store& store, std::string_view device_id, std::string_view json) {
  WriteDocument(store, "bandwidth_json", device_id, json);
}

bool DeviceStreamingFromHardware(std::string_view hardware_status) {
  if (hardware_status.empty()) return false;
  nlohmann::json doc = nlohmann::json::parse(hardware_status, nullptr, false);
  if (!doc.is_object()) return false;
  for (const char* key :
       {"camera_top", "camera_side", "camera_front", "camera_microscope", "camera"}) {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_object()) continue;
    auto ready = it->find("stream_ready");
    if (ready != it->end() && ready->is_boolean() && ready->get<bool>()) return true;
  }
  return false;
}

}  // namespace orvella::repository
