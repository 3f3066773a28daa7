#include "internal/server/push_notifier.h"

namespace orvella::server {

namespace {
constexpr char kDeviceCommand[] = "device.command";
}

bool DevicePushNotifier::SendCommand(std::string_view device_id, std::string_view command) {
  if (hub_ == nullptr) return false;
  return hub_->SendToDevice(device_id, push::NewEnvelope(kDeviceCommand, web::ojson{{"command", command}}));
}

bool DevicePushNotifier::SendDeviceCommand(std::string_view device_id, const web::ojson& payload) {
  if (hub_ == nullptr || device_id.empty()) return false;
  return hub_->SendToDevice(device_id, push::NewEnvelope(kDeviceCommand, payload));
}

}  // namespace orvella::server
