/*
 * Turns hand-raise rows into JSON, either directly as a list item or through a HandRaiseNotify
 * that MakeHandRaiseNotify fills and ToJSON renders. The ordered JSON type keeps the keys in the
 * order they are written here.
 */
#include "internal/repository/interaction/hand_raise_json.h"

#include "internal/repository/interaction/hand_raise.h"

namespace orvella::repository {

using ojson = nlohmann::ordered_json;

int64_t UnixSeconds(std::chrono::system_clock::time_point t) {
  // The cast cuts toward zero, so 12.9 s after the epoch gives 12.
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

ojson HandRaiseItemJSON(const SessionInteraction& v) {
  return ojson{{"id", v.id},
               {"session_id", v.session_id},
               {"seat_no", v.seat_no},
               {"device_id", v.device_id},
               {"status", v.status},
               {"raised_at", UnixSeconds(v.created_at)},
               {"updated_at", UnixSeconds(v.updated_at)}};
}

ojson ToJSON(const HandRaiseNotify& n) {
  ojson out{{"action", n.action}};
  if (n.interaction_id != 0) out["interaction_id"] = n.interaction_id;
  out["session_id"] = n.session_id;
  out["seat_no"] = n.seat_no;
  out["device_id"] = n.device_id;
  // Tested after conversion to seconds, so a time less than one second from the epoch is left out
  // as well.
  if (const int64_t at = UnixSeconds(n.raised_at); at != 0) out["raised_at"] = at;
  return out;
}

HandRaiseNotify MakeHandRaiseNotify(std::string_view action, const SessionInteraction& v) {
  return HandRaiseNotify{std::string(action), v.id,        v.session_id,
                         v.seat_no,           v.device_id, v.created_at};
}

}  // namespace orvella::repository
