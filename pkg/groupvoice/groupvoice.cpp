#include "pkg/groupvoice/groupvoice.h"

#include "pkg/text/text.h"

namespace orvella::groupvoice {

bool MatchesTarget(const std::vector<std::string>& targets, std::string_view seat_no) {
  if (targets.empty()) return true;
  const std::string seat = text::TrimSpace(seat_no);
  if (seat.empty()) return false;
  for (const auto& t : targets) {
    if (text::TrimSpace(t) == seat) return true;
  }
  return false;
}

bool State::MatchesSeat(std::string_view seat_no) const {
  if (!active) return false;
  const std::string seat = text::TrimSpace(seat_no);
  const std::string speaker = text::TrimSpace(speaker_seat_no);
  if (mode == kModeIntercom && !speaker.empty()) return !seat.empty() && seat == speaker;
  return MatchesTarget(target_seat_nos, seat);
}

nlohmann::ordered_json ToJSON(const State& s) {
  nlohmann::ordered_json j;
  j["session_id"] = s.session_id;
  j["active"] = s.active;
  auto text = [&j](const char* key, const std::string& v) {
    if (!v.empty()) j[key] = v;
  };
  text("mode", s.mode);
  if (s.teaching_group_id != 0) j["teaching_group_id"] = s.teaching_group_id;
  text("teaching_group_name", s.teaching_group_name);
  if (!s.target_seat_nos.empty()) j["target_seat_nos"] = s.target_seat_nos;
  text("speaker_seat_no", s.speaker_seat_no);
  text("clip_id", s.clip_id);
  text("audio_url", s.audio_url);
  text("audio_bucket", s.audio_bucket);
  text("audio_object_key", s.audio_object_key);
  text("audio_mime", s.audio_mime);
  text("stream_name", s.stream_name);
  text("webrtc_url", s.webrtc_url);
  text("rtsp_publish_url", s.rtsp_publish_url);
  j["updated_at"] = s.updated_at;
  return j;
}

State Parse(std::string_view text) {
  const nlohmann::json j = nlohmann::json::parse(text);
  if (!j.is_object()) {
    throw nlohmann::json::type_error::create(302, "group voice document is not an object", &j);
  }
  State s;
  auto get = [&j](const char* key, auto& out) {
    auto it = j.find(key);
    if (it != j.end() && !it->is_null()) it->get_to(out);
  };
  get("session_id", s.session_id);
  get("active", s.active);
  get("mode", s.mode);
  get("teaching_group_id", s.teaching_group_id);
  get("teaching_group_name", s.teaching_group_name);
  get("target_seat_nos", s.target_seat_nos);
  get("speaker_seat_no", s.speaker_seat_no);
  get("clip_id", s.clip_id);
  get("audio_url", s.audio_url);
  get("audio_bucket", s.audio_bucket);
  get("audio_object_key", s.audio_object_key);
  get("audio_mime", s.audio_mime);
  get("stream_name", s.stream_name);
  get("webrtc_url", s.webrtc_url);
  get("rtsp_publish_url", s.rtsp_publish_url);
  get("updated_at", s.updated_at);
  return s;
}

}  // namespace orvella::groupvoice
