// Reply forms of rooms and seats.
#include <nlohmann/json.hpp>

#include "internal/features/labs/rooms/handler.h"
#include "internal/repository/labs/lab.h"
#include "internal/repository/labs/labs_json.h"
#include "internal/repository/labs/seat.h"
#include "pkg/text/text.h"
#include "platform/web/reply.h"

namespace orvella::features::labs::rooms {
namespace {

// A stored JSON document as a value (key order kept); null when it is not JSON.
web::ojson RawJSON(const std::string& stored) {
  web::ojson j = web::ojson::parse(stored, nullptr, false);
  return j.is_discarded() ? web::ojson(nullptr) : j;
}

}  // namespace

web::ojson ToJSON(const repository::SeatWithDevice& v) {
  web::ojson j = repository::ToJSON(v.seat);
  web::PutNonEmpty(j, "device_id", v.device_id);
  web::PutNonEmpty(j, "device_name", v.device_name);
  j["online"] = v.online;
  if (!v.hardware_status.empty()) j["hardware_status"] = RawJSON(v.hardware_status);
  if (!v.bandwidth_json.empty()) j["bandwidth_json"] = RawJSON(v.bandwidth_json);
  if (!v.system_inventory.empty()) j["system_inventory"] = RawJSON(v.system_inventory);
  if (v.last_seen_at) j["last_seen_at"] = text::FormatRFC3339Nano(*v.last_seen_at);
  return j;
}

}  // namespace orvella::features::labs::rooms
