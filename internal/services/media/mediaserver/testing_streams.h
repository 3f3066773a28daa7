// A stream service that touches nothing (empty answers, streams switched off), for other
// packages' unit tests: a test derives from it and overrides the operations it watches. Never
// part of the server.
#pragma once

#include "internal/services/media/mediaserver/streams.h"

namespace orvella::media {

class StubStreams : public Streams {
 public:
  bool AlwaysOn() const override { return false; }
  bool TerminalStreamEnabled() const override { return false; }
  const std::string& RTSPPublishHost() const override { return host_; }
  int64_t DefaultBitrateKbps() const override { return 0; }
  int Go2RTCRtspPublishPort() const override { return 18585; }
  void ReconcileSeat(int64_t, int64_t, const CancelCheck&) override {}
  void OnSessionStart(int64_t, const CancelCheck&) override {}
  void EnsurePracticalPreviewIngest(int64_t, const CancelCheck&) override {}
  void OnSessionEnd(int64_t, const CancelCheck&) noexcept override {}
  bool EnsureTerminalStream(std::string_view, std::string_view, const CancelCheck&) override {
    return true;
  }
  void EnsureSeatPushStream(std::string_view, const CancelCheck&) override {}
  void EnsureTeacherPushStream(std::string_view, const CancelCheck&) override {}
  void Ping(const CancelCheck&) const override {}
  std::set<std::string> ListRegisteredStreams(const CancelCheck&) const override { return {}; }
  Frame FetchFrameJPEG(std::string_view, const CancelCheck&) const override {
    throw Error("media disabled");
  }
  std::string StreamName(int64_t, int64_t, std::string_view) const override { return ""; }
  std::vector<SeatPreview> SeatPreviewsForSeat(int64_t, int64_t) const override { return {}; }
  std::vector<SeatPreview> SeatPreviewURLs(int64_t, int64_t) const override { return {}; }
  SeatPreview TeacherPreviewURLs(std::string_view) const override { return {}; }
  std::string PublicStreamMP4URL(std::string_view) const override { return ""; }
  PublishInfo TeacherDesktopPublishInfo() const override { return {}; }
  PublishInfo TeacherVoicePublishInfo(int64_t) const override { return {}; }
  std::vector<StreamPublishTarget> StreamPublishTargets(int64_t, int64_t) const override {
    return {};
  }
  std::vector<StreamPublishTarget> StreamPublishTargetsForSeat(int64_t, int64_t) const override {
    return {};
  }
  SeatCameras BuildSeatCameras(int64_t, int64_t, int64_t) const override { return {}; }

 private:
  std::string host_;
};

}  // namespace orvella::media
