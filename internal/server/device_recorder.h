// The recorder as the terminal endpoints and the upload finish call it.
#pragma once

#include "internal/devicehandler/services.h"
#include "internal/recorder/recorder.h"
#include "internal/uploadhandler/handler.h"

namespace orvella::server {

class DeviceRecorder : public devicehandler::Recorder, public uploadhandler::SeatRecorder {
 public:
  explicit DeviceRecorder(recorder::Recorder& recorder) : recorder_(recorder) {}
  void StartSeatRoleRecording(int64_t session_id, int64_t seat_id, std::string_view role,
                              std::string_view stream_name) override {
    recorder_.StartSeatRoleRecording(session_id, seat_id, role, stream_name);
  }
  void FinalizeSeatRecordings(int64_t session_id, std::string_view device_id) override {
    recorder_.FinalizeSeatRecordings(session_id, device_id);
  }

 private:
  recorder::Recorder& recorder_;
};

}  // namespace orvella::server
