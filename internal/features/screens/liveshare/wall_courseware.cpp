// Wall courseware: the web page, image, video or PDF the teacher puts on the room's wall display
// with its page and play-back position, saved whole while the session runs and pushed to the
// room.
#include <cmath>
#include <string>
#include <string_view>

#include "internal/features/screens/liveshare/handler.h"
#include "internal/repository/screens/wall_courseware.h"
#include "internal/repository/sessions/session.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "internal/services/screens/displaywall/displaywall.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::screens::liveshare {

namespace {

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
bool Contains(std::string_view s, std::string_view part) { return s.find(part) != s.npos; }

}  // namespace

std::string NormalizeWallAssetType(std::string_view type, std::string_view url) {
  const std::string t = text::ToLower(text::TrimSpace(type));
  if (t == "html" || t == "image" || t == "video" || t == "pdf") return t;
  const std::string u = text::ToLower(url);
  if (Contains(u, "/share/courseware/") || Contains(u, "/science-games/")) return "html";
  if (EndsWith(u, ".html") || Contains(u, ".html?")) return "html";
  if (Contains(u, ".pdf")) return "pdf";
  for (std::string_view ext : {".mp4", ".webm", ".mov"}) {
    if (EndsWith(u, ext) || Contains(u, std::string(ext) + "?")) return "video";
  }
  return "image";
}

void Handler::GetWallCourseware(web::Context& c) const {
  c.SetFailText("get failed");
  c.JSON(200, repository::ToJSON(repository::GetSessionWallCourseware(store, web::PathInt(c))));
}

void Handler::PutWallCourseware(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  repository::WallCourseware w;
  web::Binder b(c);
  b.Bool("active", w.active);
  b.Text("asset_id", w.asset_id);
  b.Text("asset_type", w.asset_type);
  b.Text("title", w.title);
  b.Text("url", w.url);
  w.page = 0;
  b.Int("page", w.page);
  b.Int("page_count", w.page_count);
  b.Bool("playing", w.playing);
  b.Double("current_time", w.current_time);
  if (!b.Ok()) return b.Fail();

  const repository::Session s = lessonkit::RequireSession(store, c, {.running = true});

  w.session_id = id;
  w.asset_id = text::TrimSpace(w.asset_id);
  w.title = text::TrimSpace(w.title);
  w.url = text::TrimSpace(w.url);
  w.asset_type = NormalizeWallAssetType(w.asset_type, w.url);
  if (w.page_count < 0) w.page_count = 0;
  if (w.page < 1) w.page = 1;
  if (w.page_count > 0 && w.page > w.page_count) w.page = w.page_count;
  if (!std::isfinite(w.current_time) || w.current_time < 0) w.current_time = 0;
  w.updated_at = displaywall::NowUnix();
  if (!w.active) {
    w.playing = false;
  } else if (w.url.empty()) {
    throw web::HttpError(400, "url required when active");
  }

  c.SetFailText("save failed");
  repository::SaveSessionWallCourseware(store, id, w);

  const web::ojson doc = repository::ToJSON(w);
  lessonkit::FollowUp("push wall courseware", id,
                      [&] { push.LessonWallCourseware(s.lab_id, doc); });
  lessonkit::AppendEventFromRequest(
      store, c, id, w.active ? "wall_courseware_updated" : "wall_courseware_cleared",
      web::ojson{{"active", w.active},
                 {"asset_type", w.asset_type},
                 {"title", w.title},
                 {"page", w.page}});
  c.JSON(200, doc);
}

}  // namespace orvella::features::screens::liveshare
