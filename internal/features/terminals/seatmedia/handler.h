// The terminal media endpoints (seatmedia.h) over their services.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/features/terminals/seatmedia/seatmedia.h"
#include "platform/web/web.h"

namespace orvella::features::terminals::seatmedia {

struct Handler : SeatMediaDeps {
  explicit Handler(SeatMediaDeps deps) : SeatMediaDeps(deps) {}

  // ---- Media objects (media.cpp)
  // GET /api/v1/device/media/object, strict refusal form
  void StreamMediaObject(web::Context& c) const;
  // The refusal text of the access rule for the terminal's read of an object; none when it may
  // read it. Reads the experiment (an "experiments/" key) or the terminal's running session; a
  // failed read propagates.
  std::optional<std::string> ValidateDeviceMediaAccess(std::string_view device_id,
                                                       std::string_view bucket,
                                                       std::string_view key) const;

  // ---- Seat cameras and video sources (cameras.cpp), strict refusal form
  // GET /api/v1/device/seat-cameras
  void ListSeatCameras(web::Context& c) const;
  // POST /api/v1/device/video-sources
  void UpsertVideoSources(web::Context& c) const;

  // ---- Stream publishing (streams.cpp)
  // POST /api/v1/device/stream/register, token refusal form
  void RegisterStream(web::Context& c) const;
  // POST /api/v1/device/teacher-desktop/publish, usual refusal form plus a teacher account
  void PrepareTeacherDesktopPublish(web::Context& c) const;
  // POST /api/v1/device/teacher-desktop/stop, usual refusal form plus a teacher account
  void StopTeacherDesktopPublish(web::Context& c) const;
};

}  // namespace orvella::features::terminals::seatmedia
