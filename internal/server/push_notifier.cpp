/*
 * Passes device commands and lesson events on to the push notifier, if there is one.
 */
#include "internal/server/push_notifier.h"

namespace orvella::server {

bool DevicePushNotifier::SendCommand(std::string_view device_id, std::string_view command) {
  return notifier_ != nullptr && notifier_->SendCommand(device_id, command);
}

bool DevicePushNotifier::SendDeviceCommand(std::string_view device_id, const web::ojson& payload) {
  return notifier_ != nullptr && notifier_->SendDeviceCommand(device_id, payload);
}

// Returns nothing, so without a notifier the event is dropped and the caller cannot tell.
void DevicePushNotifier::LessonGroupDiscussion(int64_t lab_id, const web::ojson& payload) {
  if (notifier_ != nullptr) notifier_->LessonGroupDiscussion(lab_id, payload);
}

void DevicePushNotifier::LessonHandRaise(int64_t lab_id, const web::ojson& payload) {
  if (notifier_ != nullptr) notifier_->LessonHandRaise(lab_id, payload);
}

}  // namespace orvella::server
