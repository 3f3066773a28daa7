// The reply and push forms of hand raises, shared by the terminal's and the teacher's hand-raise
// endpoints. Times are whole Unix seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvella::repository {

struct SessionInteraction;

// A hand raise as listed: {"id", "session_id", "seat_no", "device_id", "status", "raised_at",
// "updated_at"}.
nlohmann::ordered_json HandRaiseItemJSON(const SessionInteraction& v);

// The "lesson.hand_raise" payload.
struct HandRaiseNotify {
  std::string action;          // "raise", "cancel", "handled", "ignored"
  int64_t interaction_id = 0;  // left out when 0
  int64_t session_id = 0;
  std::string seat_no;
  std::string device_id;
  std::chrono::system_clock::time_point raised_at;  // left out when the zero time
};
nlohmann::ordered_json ToJSON(const HandRaiseNotify& n);
// The notice of a change of the row `v` by `action`.
HandRaiseNotify MakeHandRaiseNotify(std::string_view action, const SessionInteraction& v);

// Whole Unix seconds of a time.
int64_t UnixSeconds(std::chrono::system_clock::time_point t);

}  // namespace orvella::repository
