// The reply form of a recording, shared by the lesson's recording list and the teacher screen
// and teacher demo replies.
#pragma once

#include <nlohmann/json.hpp>

namespace orvella::repository {

struct SessionRecording;

// "seat_no", "exam_candidate_id", "error_message", "ended_at" and "play_url" left out when empty;
// times RFC 3339 with fractions.
nlohmann::ordered_json ToJSON(const SessionRecording& v);

}  // namespace orvella::repository
