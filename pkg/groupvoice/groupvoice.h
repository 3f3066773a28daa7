// Group voice: the one document a session keeps while the teacher talks to a teaching group,
// either playing a clip at the group's seats ("broadcast") or talking to one speaker seat
// ("intercom", with a clip or the live stream of the teacher's voice). Shared by the store, the
// teacher's and the terminal's endpoints and the push notifier; seat matching lives here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvella::groupvoice {

inline constexpr char kModeBroadcast[] = "broadcast";
inline constexpr char kModeIntercom[] = "intercom";

struct State {
  int64_t session_id = 0;
  bool active = false;  // true in every stored document
  std::string mode;     // "broadcast" or "intercom"
  int64_t teaching_group_id = 0;
  std::string teaching_group_name;
  std::vector<std::string> target_seat_nos;
  std::string speaker_seat_no;
  // A clip: a new random UUID per clip, its download link, bucket, key and MIME type.
  std::string clip_id;
  std::string audio_url;
  std::string audio_bucket;
  std::string audio_object_key;
  std::string audio_mime;
  // The live stream of the teacher's voice.
  std::string stream_name;
  std::string webrtc_url;
  std::string rtsp_publish_url;
  int64_t updated_at = 0;  // Unix seconds when group voice was turned on

  // Whether the state applies to the seat, comparing texts exactly (7 does not match 07): an
  // inactive state matches nothing; an intercom with a speaker seat (not blank once trimmed)
  // matches only that trimmed seat; otherwise MatchesTarget.
  bool MatchesSeat(std::string_view seat_no) const;
};

// No targets match every seat, even an empty one; otherwise an empty seat matches nothing and a
// seat matches a target equal to it once both are trimmed.
bool MatchesTarget(const std::vector<std::string>& targets, std::string_view seat_no);

// The JSON document: "session_id", "active" and "updated_at" always; every other key only when
// not empty or zero. Keys in the order of the record.
nlohmann::ordered_json ToJSON(const State& s);
// Reads a document; throws (nlohmann's errors) when the text is not JSON, not an object, or a
// key holds a value of the wrong type.
State Parse(std::string_view text);

}  // namespace orvella::groupvoice
