// The display wall of a session: its document (layout and slots), kept as JSON in the session's
// display_state column.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

inline constexpr char kDisplaySlotVideoURL[] = "video_url";
inline constexpr char kDisplaySlotTeacherRTSP[] = "teacher_rtsp";
inline constexpr char kDisplaySlotSeatRTSP[] = "seat_rtsp";

struct DisplaySlot {
  int slot = 0;             // position, from 0
  std::string source_type;  // "teacher_rtsp", "seat_rtsp" or "video_url"
  std::string label;
  std::optional<int64_t> seat_id;
  std::string seat_no;
  std::string role;
  std::string url;
  std::string webrtc_url;
  std::string stream_name;
};

struct DisplayState {
  int64_t session_id = 0;
  std::string layout;
  std::vector<DisplaySlot> slots;
  int64_t updated_at = 0;  // Unix seconds
};

// The document's JSON: "slots" null when empty; a slot's keys but "slot" and "source_type" left
// out when empty.
nlohmann::ordered_json ToJSON(const DisplayState& s);
// Throws nlohmann's errors on a slot or document that does not decode.
DisplaySlot DisplaySlotFromJSON(const nlohmann::json& j);
DisplayState DisplayStateFromJSON(const nlohmann::json& j);

// The stored document; none while nothing is stored (NULL, empty or "null"). Throws NotFound for
// a missing session and the decoding error for a document that does not decode.
std::optional<DisplayState> GetSessionDisplayState(Store& store, int64_t session_id);
// Stores the document and touches the session. Throws NotFound when no session has the ID.
void SaveSessionDisplayState(Store& store, int64_t session_id, const DisplayState& state);

}  // namespace orvella::repository
