#include "internal/repository/screens/wall_courseware.h"

#include "internal/repository/sessions/session_columns.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

template <class T>
void TakeCoursewareField(const nlohmann::json& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it != j.end() && !it->is_null()) out = it->get<T>();
}

}  // namespace

nlohmann::ordered_json ToJSON(const WallCourseware& w) {
  nlohmann::ordered_json o{{"session_id", w.session_id}, {"active", w.active}};
  if (!w.asset_id.empty()) o["asset_id"] = w.asset_id;
  o["asset_type"] = w.asset_type;
  if (!w.title.empty()) o["title"] = w.title;
  o["url"] = w.url;
  o["page"] = w.page;
  o["page_count"] = w.page_count;
  o["playing"] = w.playing;
  o["current_time"] = w.current_time;
  o["updated_at"] = w.updated_at;
  return o;
}

WallCourseware WallCoursewareFromJSON(const nlohmann::json& j) {
  if (!j.is_object()) {
    throw nlohmann::json::type_error::create(302, "wall courseware is not an object", &j);
  }
  WallCourseware w;
  w.page = 0;
  TakeCoursewareField(j, "session_id", w.session_id);
  TakeCoursewareField(j, "active", w.active);
  TakeCoursewareField(j, "asset_id", w.asset_id);
  TakeCoursewareField(j, "asset_type", w.asset_type);
  TakeCoursewareField(j, "title", w.title);
  TakeCoursewareField(j, "url", w.url);
  TakeCoursewareField(j, "page", w.page);
  TakeCoursewareField(j, "page_count", w.page_count);
  TakeCoursewareField(j, "playing", w.playing);
  TakeCoursewareField(j, "current_time", w.current_time);
  TakeCoursewareField(j, "updated_at", w.updated_at);
  return w;
}

WallCourseware GetSessionWallCourseware(Store& store, int64_t session_id) {
  pg::Result rows =
      store.pool.Query("SELECT wall_courseware FROM sessions WHERE id = $1", session_id);
  if (rows.empty()) throw NotFound();
  const std::string text = pg::Text(rows[0][0]);
  WallCourseware w;
  if (!text.empty() && text != "null") w = WallCoursewareFromJSON(nlohmann::json::parse(text));
  if (w.session_id == 0) w.session_id = session_id;
  if (w.page <= 0) w.page = 1;
  return w;
}

void SaveSessionWallCourseware(Store& store, int64_t session_id, const WallCourseware& w) {
  const uint64_t n =
      WriteSessionDocument(store, session_id, SessionDocument::kWallCourseware, ToJSON(w).dump());
  if (n == 0) throw NotFound();
}

}  // namespace orvella::repository
