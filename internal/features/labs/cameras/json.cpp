// Reply forms of seat camera sources.
#include <nlohmann/json.hpp>

#include "internal/features/labs/cameras/handler.h"
#include "internal/repository/labs/video_source.h"

namespace orvella::features::labs::cameras {

web::ojson ToJSON(const repository::SeatVideoSource& v) {
  web::ojson j = web::ojson::object();
  j["id"] = v.id;
  j["seat_id"] = v.seat_id;
  j["role"] = v.role;
  j["source_type"] = v.source_type;
  j["rtsp_url"] = v.rtsp_url;
  j["usb_device_key"] = v.usb_device_key;
  j["record_owner"] = v.record_owner;
  j["enabled"] = v.enabled;
  return j;
}

}  // namespace orvella::features::labs::cameras
