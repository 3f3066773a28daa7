// Recordings that record nothing (switched off), for other packages' unit tests: a test derives
// from it and overrides the operations it watches. Never part of the server.
#pragma once

#include "internal/services/media/recorder/recorder.h"

namespace orvella::recorder {

class StubRecordings : public Recordings {
 public:
  bool Enabled() const override { return false; }
  void EnsureSessionRecordings(int64_t) override {}
  void OnSessionEnd(int64_t) override {}
  void StartSeatRoleRecording(int64_t, int64_t, std::string_view, std::string_view) override {}
  void FinalizeSeatRecordings(int64_t, std::string_view) override {}
  void StopSeatRecordings(int64_t, int64_t, bool) override {}
  repository::SessionRecording StartTeacherScreenRecording(int64_t, std::string_view) override {
    throw Error("recording disabled");
  }
  std::optional<repository::SessionRecording> StopTeacherScreenRecording(int64_t) override {
    return std::nullopt;
  }
  bool TeacherScreenRecordingActive(int64_t) override { return false; }
};

}  // namespace orvella::recorder
