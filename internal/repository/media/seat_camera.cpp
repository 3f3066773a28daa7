#include "internal/repository/media/seat_camera.h"

#include <set>

#include "internal/repository/experiments/camera_setup.h"
#include "internal/repository/labs/device.h"
#include "internal/repository/labs/seat.h"
#include "internal/repository/labs/video_source.h"
#include "pkg/seatcamera/seatcamera.h"

namespace orvella::repository {

SeatCameraReadiness GetSeatCameraReadiness(Store& store, int64_t seat_id, int64_t experiment_id) {
  const Seat seat = GetSeat(store, seat_id);
  const ExperimentCameraSetup exp = GetExperimentCameraSetup(store, experiment_id);
  SeatCameraReadiness r;
  r.seat_id = seat.id;
  r.seat_no = seat.seat_no;
  try {
    r.device_id = GetActiveDeviceForSeat(store, seat_id).device_id;
  } catch (const NotFound&) {
  }
  std::set<std::string> usable;
  for (const SeatVideoSource& s : ListSeatVideoSourcesBySeat(store, seat_id)) {
    if (s.enabled && seatcamera::IsValidSourceConfig(s.role, s.source_type, s.rtsp_url,
                                                     s.usb_device_key, s.record_owner,
                                                     s.enabled)) {
      usable.insert(s.role);
    }
  }
  const seatcamera::Requirements req =
      seatcamera::ParseRequirements(exp.camera_requirements_json, exp.eyepiece_enabled);
  for (const std::string& role : req.required) {
    if (usable.count(role) != 0) {
      ++r.configured;
    } else {
      r.missing_roles.push_back(role);
    }
  }
  r.required = static_cast<int>(req.required.size());
  r.complete = r.missing_roles.empty();
  return r;
}

}  // namespace orvella::repository
