#include "internal/repository/labs/media_source.h"

#include "pkg/seatcamera/seatcamera.h"
#include "pkg/text/text.h"

namespace orvella::repository {
namespace {

std::string LowerTrimmed(std::string_view s) { return text::ToLower(text::TrimSpace(s)); }

bool IsPullSourceType(const std::string& type) {
  return type == seatcamera::kSourceRTSP || type == seatcamera::kSourceNVRChannel;
}

}  // namespace

bool IsConfiguredVideoSource(const SeatVideoSource& s) {
  return s.enabled && seatcamera::IsValidSourceConfig(s.role, s.source_type, s.rtsp_url,
                                                      s.usb_device_key, s.record_owner, s.enabled);
}

bool IsPlayableVideoSource(const SeatVideoSource& s) {
  if (!IsConfiguredVideoSource(s)) return false;
  const std::string owner = LowerTrimmed(s.record_owner);
  if (owner == seatcamera::kOwnerTerminal) return true;
  return owner == seatcamera::kOwnerServer && IsPullSourceType(LowerTrimmed(s.source_type));
}

bool IsServerPullVideoSource(const SeatVideoSource& s) {
  if (!IsConfiguredVideoSource(s)) return false;
  const std::string owner = LowerTrimmed(s.record_owner);
  if (!owner.empty() && owner != seatcamera::kOwnerServer) return false;
  return IsPullSourceType(LowerTrimmed(s.source_type)) && !text::TrimSpace(s.rtsp_url).empty();
}

std::string StreamNameForSeat(int64_t lab_id, int64_t seat_id, std::string_view role) {
  return "lab_" + std::to_string(lab_id) + "_seat_" + std::to_string(seat_id) + "_" +
         std::string(role);
}

std::string StreamNameForSession(int64_t session_id, int64_t seat_id, std::string_view role) {
  return "session_" + std::to_string(session_id) + "_seat_" + std::to_string(seat_id) + "_" +
         std::string(role);
}

std::string SubStreamName(std::string_view name) {
  if (name.empty()) return "";
  return std::string(name) + "_sub";
}

std::string TeacherStreamNameForSession(int64_t session_id) {
  return "teacher_" + std::to_string(session_id);
}

std::string TeacherVoiceStreamNameForSession(int64_t session_id) {
  return "teacher_voice_" + std::to_string(session_id);
}

std::string ResolveSeatStreamName(int64_t lab_id, int64_t seat_id, int64_t session_id,
                                  std::string_view role, bool always_on) {
  if (lab_id > 0 && (always_on || session_id <= 0)) {
    return StreamNameForSeat(lab_id, seat_id, role);
  }
  return StreamNameForSession(session_id, seat_id, role);
}

}  // namespace orvella::repository
