// Reply forms of seat camera sources, readiness and previews.
#include <nlohmann/json.hpp>

#include "internal/labhandler/labhandler.h"
#include "internal/repository/labs/video_source.h"
#include "internal/repository/media/seat_camera.h"

namespace orvella::labhandler {

// Every key is written even when its value is empty, unlike the two forms below, which leave some
// out.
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

// device_id and missing_roles appear only when they hold something, so a seat with no device and
// no missing role gets just the other five keys.
web::ojson ToJSON(const repository::SeatCameraReadiness& v) {
  web::ojson j = web::ojson::object();
  j["seat_id"] = v.seat_id;
  j["seat_no"] = v.seat_no;
  if (!v.device_id.empty()) j["device_id"] = v.device_id;
  j["configured"] = v.configured;
  j["required"] = v.required;
  j["complete"] = v.complete;
  if (!v.missing_roles.empty()) j["missing_roles"] = v.missing_roles;
  return j;
}

// Only role and url are certain to be present. A preview with no WebRTC address has no webrtc_url
// key at all, so a reader must test for the key, not for an empty string.
web::ojson ToJSON(const SeatPreview& v) {
  web::ojson j = web::ojson::object();
  j["role"] = v.role;
  j["url"] = v.url;
  if (!v.webrtc_url.empty()) j["webrtc_url"] = v.webrtc_url;
  if (!v.sub_webrtc_url.empty()) j["sub_webrtc_url"] = v.sub_webrtc_url;
  if (!v.stream_name.empty()) j["stream_name"] = v.stream_name;
  if (!v.source_type.empty()) j["source_type"] = v.source_type;
  return j;
}

}  // namespace orvella::labhandler
