// The terminal endpoints' view of the recorder.
#pragma once

#include "internal/devicehandler/services.h"
#include "internal/recorder/recorder.h"

namespace orvella::server {

class DeviceRecorder : public devicehandler::Recorder {
 public:
  explicit DeviceRecorder(recorder::Recorder& recorder) : recorder_(recorder) {}
  void StartSeatRoleRecording(int64_t session_id, int64_t seat_id, std::string_view role,
                              std::string_view stream_name) override {
    recorder_.StartSeatRoleRecording(session_id, seat_id, role, stream_name);
  }

 private:
  recorder::Recorder& recorder_;
};

}  // namespace orvella::server
