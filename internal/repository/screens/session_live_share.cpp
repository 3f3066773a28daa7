#include "internal/repository/screens/session_live_share.h"

#include "internal/repository/core/errors.h"
#include "internal/repository/sessions/session_columns.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

template <class T>
void TakeLiveShareField(const nlohmann::json& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it != j.end() && !it->is_null()) out = it->get<T>();
}

void TakeLiveShareSeat(const nlohmann::json& j, std::optional<int64_t>& out) {
  auto it = j.find("seat_id");
  if (it != j.end() && !it->is_null()) out = it->get<int64_t>();
}

void PutText(nlohmann::ordered_json& o, const char* key, const std::string& v) {
  if (!v.empty()) o[key] = v;
}

}  // namespace

nlohmann::ordered_json ToJSON(const LiveShareState& s) {
  nlohmann::ordered_json o{{"session_id", s.session_id}, {"enabled", s.enabled}};
  PutText(o, "source_type", s.source_type);
  PutText(o, "title", s.title);
  if (s.seat_id) o["seat_id"] = *s.seat_id;
  PutText(o, "seat_no", s.seat_no);
  PutText(o, "role", s.role);
  PutText(o, "url", s.url);
  PutText(o, "webrtc_url", s.webrtc_url);
  PutText(o, "stream_name", s.stream_name);
  PutText(o, "stream_mp4_url", s.stream_mp4_url);
  PutText(o, "video_url", s.video_url);
  PutText(o, "layout", s.layout);
  if (!s.streams.empty()) {
    nlohmann::ordered_json streams = nlohmann::ordered_json::array();
    for (const LiveShareStream& v : s.streams) {
      nlohmann::ordered_json p = nlohmann::ordered_json::object();
      if (v.seat_id) p["seat_id"] = *v.seat_id;
      PutText(p, "seat_no", v.seat_no);
      PutText(p, "role", v.role);
      PutText(p, "label", v.label);
      PutText(p, "url", v.url);
      PutText(p, "webrtc_url", v.webrtc_url);
      PutText(p, "stream_name", v.stream_name);
      PutText(p, "stream_mp4_url", v.stream_mp4_url);
      streams.push_back(std::move(p));
    }
    o["streams"] = std::move(streams);
  }
  if (!s.target_seat_nos.empty()) o["target_seat_nos"] = s.target_seat_nos;
  PutText(o, "share_kind", s.share_kind);
  PutText(o, "demo_mode", s.demo_mode);
  o["updated_at"] = s.updated_at;
  return o;
}

LiveShareState LiveShareStateFromJSON(const nlohmann::json& j) {
  if (!j.is_object()) {
    throw nlohmann::json::type_error::create(302, "live share is not an object", &j);
  }
  LiveShareState s;
  TakeLiveShareField(j, "session_id", s.session_id);
  TakeLiveShareField(j, "enabled", s.enabled);
  TakeLiveShareField(j, "source_type", s.source_type);
  TakeLiveShareField(j, "title", s.title);
  TakeLiveShareSeat(j, s.seat_id);
  TakeLiveShareField(j, "seat_no", s.seat_no);
  TakeLiveShareField(j, "role", s.role);
  TakeLiveShareField(j, "url", s.url);
  TakeLiveShareField(j, "webrtc_url", s.webrtc_url);
  TakeLiveShareField(j, "stream_name", s.stream_name);
  TakeLiveShareField(j, "stream_mp4_url", s.stream_mp4_url);
  TakeLiveShareField(j, "video_url", s.video_url);
  TakeLiveShareField(j, "layout", s.layout);
  if (auto it = j.find("streams"); it != j.end() && !it->is_null()) {
    for (const auto& v : it->get_ref<const nlohmann::json::array_t&>()) {
      LiveShareStream p;
      TakeLiveShareSeat(v, p.seat_id);
      TakeLiveShareField(v, "seat_no", p.seat_no);
      TakeLiveShareField(v, "role", p.role);
      TakeLiveShareField(v, "label", p.label);
      TakeLiveShareField(v, "url", p.url);
      TakeLiveShareField(v, "webrtc_url", p.webrtc_url);
      TakeLiveShareField(v, "stream_name", p.stream_name);
      TakeLiveShareField(v, "stream_mp4_url", p.stream_mp4_url);
      s.streams.push_back(std::move(p));
    }
  }
  TakeLiveShareField(j, "target_seat_nos", s.target_seat_nos);
  TakeLiveShareField(j, "share_kind", s.share_kind);
  TakeLiveShareField(j, "demo_mode", s.demo_mode);
  TakeLiveShareField(j, "updated_at", s.updated_at);
  return s;
}

bool LiveShareMatchesSeat(const std::optional<LiveShareState>& share, std::string_view seat_no) {
  if (!share || !share->enabled) return false;
  const std::string seat = text::TrimSpace(seat_no);
  const bool demo = share->share_kind == kLiveShareStudentDemo;
  const std::string presenter = text::TrimSpace(share->seat_no);
  if (demo && !presenter.empty() && seat == presenter) return false;
  if (!share->target_seat_nos.empty()) {
    if (seat.empty()) return false;
    for (const std::string& t : share->target_seat_nos) {
      if (text::TrimSpace(t) == seat) return true;
    }
    return false;
  }
  return !(demo && seat.empty());
}

void RefreshLiveShareMP4Links(LiveShareState& share,
                              const std::function<std::string(std::string_view)>& mp4) {
  share.stream_mp4_url = mp4(share.stream_name);
  for (LiveShareStream& p : share.streams) p.stream_mp4_url = mp4(p.stream_name);
}

std::optional<LiveShareState> GetSessionLiveShare(Store& store, int64_t session_id) {
  pg::Result rows = store.pool.Query("SELECT live_share FROM sessions WHERE id = $1", session_id);
  if (rows.empty()) throw NotFound();
  const std::string text = pg::Text(rows[0][0]);
  if (text.empty() || text == "null") return std::nullopt;
  return LiveShareStateFromJSON(nlohmann::json::parse(text));
}

void SaveSessionLiveShare(Store& store, int64_t session_id,
                          const std::optional<LiveShareState>& share) {
  if (!share) {
    WriteSessionDocument(store, session_id, SessionDocument::kLiveShare, std::nullopt);
    return;
  }
  const uint64_t n =
      WriteSessionDocument(store, session_id, SessionDocument::kLiveShare, ToJSON(*share).dump());
  if (n == 0) throw NotFound();
}

}  // namespace orvella::repository
