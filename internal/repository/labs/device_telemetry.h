// What a terminal reports about itself beside its heartbeat (whose write, hardware status and
// system inventory included, is SendDeviceHeartbeat of device.h): the result of a bandwidth test.
// Only active terminals are written, each write renewing the terminal's last contact; a device ID
// without an active row is left alone without an error. An empty document is stored as "{}".
#pragma once

#include <string_view>

#include "internal/repository/core/store.h"

namespace orvella::repository {

void UpdateDeviceBandwidthResult(Store& store, std::string_view device_id, std::string_view json);

// Whether a hardware status document says a camera streams: one of its keys "camera_top",
// "camera_side", "camera_front", "camera_microscope" and "camera" holds an object whose
// "stream_ready" is the boolean true. Empty text or anything but an object: false.
bool DeviceStreamingFromHardware(std::string_view hardware_status);

}  // namespace orvella::repository
