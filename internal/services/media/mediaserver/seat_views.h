// What people and terminals are given of a seat's cameras: preview addresses for staff screens,
// publishing instructions for the seat's terminal and per-role camera views for an experiment.
// Plain records; the orchestrator builds them and the handlers put them into replies with the
// ToJSON forms below.
#pragma once

#include <string>
#include <vector>

#include "platform/web/web.h"

namespace orvella::repository {
struct SeatCameraReadiness;
}  // namespace orvella::repository

namespace orvella::media {

// The addresses of one camera role of a seat, or of a teacher stream (role "teacher").
struct SeatPreview {
  std::string role;
  std::string url;             // the playback page address; always written
  std::string webrtc_url;      // "" when none
  std::string sub_webrtc_url;  // the "_sub" companion's WebRTC page, when the media server has it
  std::string stream_name;
  std::string source_type;
  bool operator==(const SeatPreview&) const = default;
};

// One stream that a terminal must publish.
struct StreamPublishTarget {
  std::string role;
  std::string stream_name;
  std::string publish_url;     // RTSP; "" when no publish host is set
  std::string usb_device_key;  // the terminal's capture device for the role, as stored
  std::string pull_url;        // "rtsp" and "nvr_channel" sources: the camera the terminal reads
  std::string source_type;
  bool operator==(const StreamPublishTarget&) const = default;
};

// The publishing instructions block "stream_publish" sent to terminals while terminal streaming
// is enabled.
struct StreamPublishConfig {
  bool enabled = true;
  std::string rtsp_publish_host;  // the setting as configured
  int64_t bitrate_kbps = 0;
  std::vector<StreamPublishTarget> streams;
};

inline constexpr char kCameraReady[] = "ready";
inline constexpr char kCameraMissing[] = "missing";
inline constexpr char kCameraNotRequired[] = "not_required";

// One camera role of a seat for one experiment.
struct SeatCameraView {
  std::string role;
  std::string label;
  std::string preview_url;  // set only when ready
  std::string webrtc_url;   // set only when ready
  std::string status;       // "ready", "missing" or "not_required"
  std::string submit_mode = "auto";
  bool upload_required = false;
  std::string source_type;  // the type of the role's enabled source, when it has one
  bool operator==(const SeatCameraView&) const = default;
};

// Keys in the records' order; "webrtc_url", "sub_webrtc_url", "stream_name", "source_type" left
// out when empty.
web::ojson ToJSON(const SeatPreview& v);
// "usb_device_key", "pull_url" and "source_type" left out when empty.
web::ojson ToJSON(const StreamPublishTarget& v);
// "rtsp_publish_host" left out when empty, "bitrate_kbps" when 0, "streams" when empty.
web::ojson ToJSON(const StreamPublishConfig& v);
// "preview_url", "webrtc_url" and "source_type" left out when empty.
web::ojson ToJSON(const SeatCameraView& v);

web::ojson ToJSON(const std::vector<StreamPublishTarget>& v);
// A seat's camera readiness for an experiment: "device_id" and "missing_roles" left out when
// empty.
web::ojson ToJSON(const repository::SeatCameraReadiness& v);
web::ojson ToJSON(const std::vector<SeatCameraView>& v);

}  // namespace orvella::media
