// A session's live share: the one picture put on the students' terminals (the teacher's stream, a
// seat camera, a video link, a student's demonstration, or two seat cameras side by side), kept
// as one JSON document in the session's live_share column. NULL means nothing is shared.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// Source types.
inline constexpr char kLiveShareTeacherRTSP[] = "teacher_rtsp";
inline constexpr char kLiveShareSeatRTSP[] = "seat_rtsp";
inline constexpr char kLiveShareVideoURL[] = "video_url";
// Share kinds ("" for a plain share).
inline constexpr char kLiveShareStudentDemo[] = "student_demo";
inline constexpr char kLiveShareDualCompare[] = "dual_compare";

// One picture of a dual comparison; every key left out when empty or absent.
struct LiveShareStream {
  std::optional<int64_t> seat_id;
  std::string seat_no;
  std::string role;
  std::string label;
  std::string url;
  std::string webrtc_url;
  std::string stream_name;
  std::string stream_mp4_url;
};

// The stored and pushed share; every key but session_id, enabled and updated_at left out when
// empty or absent.
struct LiveShareState {
  int64_t session_id = 0;
  bool enabled = false;
  std::string source_type;
  std::string title;
  std::optional<int64_t> seat_id;
  std::string seat_no;
  std::string role;
  std::string url;
  std::string webrtc_url;
  std::string stream_name;
  std::string stream_mp4_url;
  std::string video_url;
  std::string layout;
  std::vector<LiveShareStream> streams;
  std::vector<std::string> target_seat_nos;
  std::string share_kind;
  std::string demo_mode;
  int64_t updated_at = 0;  // Unix seconds of the last enable
};

nlohmann::ordered_json ToJSON(const LiveShareState& s);
// Throws nlohmann's errors on a document that does not decode.
LiveShareState LiveShareStateFromJSON(const nlohmann::json& j);

// Whether the share applies to a terminal at `seat_no` (seat numbers, the share's seat and its
// targets compared trimmed): never when absent or not enabled; never the presenting seat of a
// student demonstration; with targets only a seat among them (a terminal without a seat number
// matches nothing); without targets every seat, except a seatless terminal for a student
// demonstration.
bool LiveShareMatchesSeat(const std::optional<LiveShareState>& share, std::string_view seat_no);

// Sets stream_mp4_url of the share and of each picture from its stream name through `mp4`.
void RefreshLiveShareMP4Links(LiveShareState& share,
                              const std::function<std::string(std::string_view)>& mp4);

// The stored share; none while nothing is stored (NULL, empty or "null"). Throws NotFound for a
// missing session and the decoding error of a document that does not decode.
std::optional<LiveShareState> GetSessionLiveShare(Store& store, int64_t session_id);
// Stores the share and touches the session; throws NotFound when no session has the ID. Without
// a share the column is set to NULL (a missing session is then no error).
void SaveSessionLiveShare(Store& store, int64_t session_id,
                          const std::optional<LiveShareState>& share);

}  // namespace orvella::repository
