// The terminal handler's push notifier over the push hub: device commands to one terminal.
#pragma once

#include <string_view>

#include "internal/devicehandler/services.h"
#include "internal/push/hub.h"

namespace orvella::server {

class DevicePushNotifier : public devicehandler::Notifier {
 public:
  // Without a hub every send gives false.
  explicit DevicePushNotifier(push::Hub* hub) : hub_(hub) {}

  bool SendCommand(std::string_view device_id, std::string_view command) override;
  // false also for an empty device ID.
  bool SendDeviceCommand(std::string_view device_id, const web::ojson& payload) override;

 private:
  push::Hub* hub_;
};

}  // namespace orvella::server
