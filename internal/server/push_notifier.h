// The push notifier as the terminal handler (devicehandler::Notifier) and the lab handler
// (labhandler::MediaPush) see it: device commands to one terminal, sent by the one push::Notifier.
#pragma once

#include <string_view>

#include "internal/devicehandler/services.h"
#include "internal/labhandler/labhandler.h"
#include "internal/push/notifier.h"

namespace orvella::server {

class DevicePushNotifier : public devicehandler::Notifier, public labhandler::MediaPush {
 public:
  // Without a notifier every send gives false.
  explicit DevicePushNotifier(push::Notifier* notifier) : notifier_(notifier) {}

  bool SendCommand(std::string_view device_id, std::string_view command) override;
  // false also for an empty device ID.
  bool SendDeviceCommand(std::string_view device_id, const web::ojson& payload) override;
  void LessonGroupDiscussion(int64_t lab_id, const web::ojson& payload) override;
  void LessonHandRaise(int64_t lab_id, const web::ojson& payload) override;

 private:
  push::Notifier* notifier_;
};

}  // namespace orvella::server
