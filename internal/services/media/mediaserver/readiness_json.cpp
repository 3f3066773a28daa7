#include <nlohmann/json.hpp>

#include "internal/repository/media/seat_camera.h"
#include "internal/services/media/mediaserver/seat_views.h"
#include "platform/web/reply.h"

namespace orvella::media {

web::ojson ToJSON(const repository::SeatCameraReadiness& v) {
  web::ojson j = web::ojson::object();
  j["seat_id"] = v.seat_id;
  j["seat_no"] = v.seat_no;
  web::PutNonEmpty(j, "device_id", v.device_id);
  j["configured"] = v.configured;
  j["required"] = v.required;
  j["complete"] = v.complete;
  if (!v.missing_roles.empty()) j["missing_roles"] = v.missing_roles;
  return j;
}

}  // namespace orvella::media
