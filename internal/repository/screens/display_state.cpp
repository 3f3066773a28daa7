#include "internal/repository/screens/display_state.h"

#include "internal/repository/sessions/session_columns.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

template <class T>
void Take(const nlohmann::json& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it != j.end() && !it->is_null()) out = it->get<T>();
}

}  // namespace

nlohmann::ordered_json ToJSON(const DisplayState& s) {
  nlohmann::ordered_json slots = nullptr;
  for (const DisplaySlot& v : s.slots) {
    nlohmann::ordered_json o{{"slot", v.slot}, {"source_type", v.source_type}};
    if (!v.label.empty()) o["label"] = v.label;
    if (v.seat_id && *v.seat_id != 0) o["seat_id"] = *v.seat_id;
    if (!v.seat_no.empty()) o["seat_no"] = v.seat_no;
    if (!v.role.empty()) o["role"] = v.role;
    if (!v.url.empty()) o["url"] = v.url;
    if (!v.webrtc_url.empty()) o["webrtc_url"] = v.webrtc_url;
    if (!v.stream_name.empty()) o["stream_name"] = v.stream_name;
    slots.push_back(std::move(o));
  }
  return nlohmann::ordered_json{{"session_id", s.session_id},
                                {"layout", s.layout},
                                {"slots", std::move(slots)},
                                {"updated_at", s.updated_at}};
}

DisplaySlot DisplaySlotFromJSON(const nlohmann::json& v) {
  if (!v.is_object())
    throw nlohmann::json::type_error::create(302, "display slot is not an object", &v);
  DisplaySlot d;
  Take(v, "slot", d.slot);
  Take(v, "source_type", d.source_type);
  Take(v, "label", d.label);
  if (auto id = v.find("seat_id"); id != v.end() && !id->is_null()) d.seat_id = id->get<int64_t>();
  Take(v, "seat_no", d.seat_no);
  Take(v, "role", d.role);
  Take(v, "url", d.url);
  Take(v, "webrtc_url", d.webrtc_url);
  Take(v, "stream_name", d.stream_name);
  return d;
}

DisplayState DisplayStateFromJSON(const nlohmann::json& j) {
  DisplayState s;
  if (!j.is_object())
    throw nlohmann::json::type_error::create(302, "display state is not an object", &j);
  Take(j, "session_id", s.session_id);
  Take(j, "layout", s.layout);
  Take(j, "updated_at", s.updated_at);
  if (auto it = j.find("slots"); it != j.end() && !it->is_null()) {
    for (const auto& v : it->get_ref<const nlohmann::json::array_t&>()) {
      s.slots.push_back(DisplaySlotFromJSON(v));
    }
  }
  return s;
}

std::optional<DisplayState> GetSessionDisplayState(Store& store, int64_t session_id) {
  pg::Result rows =
      store.pool.Query("SELECT display_state FROM sessions WHERE id = $1", session_id);
  if (rows.empty()) throw NotFound();
  const std::string text = pg::Text(rows[0][0]);
  if (text.empty() || text == "null") return std::nullopt;
  return DisplayStateFromJSON(nlohmann::json::parse(text));
}

void SaveSessionDisplayState(Store& store, int64_t session_id, const DisplayState& state) {
  const uint64_t n =
      WriteSessionDocument(store, session_id, SessionDocument::kDisplayState, ToJSON(state).dump());
  if (n == 0) throw NotFound();
}

}  // namespace orvella::repository
