// The whiteboard, the teacher's side: the global board of a running session or the board of one
// of its teaching groups, read and saved whole; each save is pushed to the seats it is meant for.
#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "internal/lessonhandler/common.h"
#include "internal/lessonhandler/lessonhandler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/screens/session_whiteboard.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/teachinggroups/session_teaching_groups.h"
#include "pkg/text/text.h"
#include "pkg/whiteboard/whiteboard.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::lessonhandler {

void Handler::GetWhiteboard(web::Context& c) const {
  std::optional<int64_t> group_id;
  // An empty value counts as absent.
  if (const std::string raw = c.Query("teaching_group_id"); !raw.empty()) {
    group_id = text::ParseInt64(raw);
    if (!group_id || *group_id <= 0) throw web::HttpError(400, "invalid teaching_group_id");
  }
  c.SetFailText("get failed");
  const whiteboard::State board =
      repository::GetSessionWhiteboardForGroup(store, web::PathInt(c), group_id);
  c.JSON(200, whiteboard::ToJSON(board));
}

void Handler::PutWhiteboard(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  bool active = false;
  nlohmann::json raw_strokes;
  std::optional<int64_t> group_id;
  web::Binder b(c);
  b.Bool("active", active);
  b.Raw("strokes", raw_strokes);
  b.Int("teaching_group_id", group_id);
  if (!b.Ok()) return b.Fail();
  whiteboard::State board;
  try {
    board.strokes = whiteboard::StrokesFromJSON(raw_strokes);
  } catch (const std::exception& e) {
    throw web::HttpError(400, e.what());
  }

  const repository::Session s = detail::ReadSession(store, c, "get session failed");
  if (s.status != repository::kSessionRunning) throw web::HttpError(409, "session is not running");

  board.session_id = id;
  board.active = active;
  board.updated_at = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  const bool for_group = group_id && *group_id > 0;
  if (for_group) {
    repository::TeachingGroup g;
    try {
      g = repository::GetTeachingGroup(store, s.id, *group_id);
    } catch (const repository::NotFound&) {
      throw web::HttpError(400, "teaching group not found");
    } catch (const std::exception&) {
      c.SetFailText("load teaching group failed");
      throw;
    }
    board.teaching_group_id = g.id;
    board.teaching_group_name = g.name;
    board.target_seat_nos = g.seat_nos;
  }

  c.SetFailText("save failed");
  try {
    board = repository::SaveSessionWhiteboardBoard(store, s.id, for_group ? group_id : std::nullopt,
                                                   std::move(board));
  } catch (const repository::NotFound&) {
    throw web::HttpError(500, "save failed");
  }

  detail::FollowUp("push whiteboard", s.id, [&] { push.LessonWhiteboard(s.lab_id, board); });
  AppendEventFromRequest(
      c, s.id,
      for_group ? repository::session_event::kGroupWhiteboardUpdated
                : repository::session_event::kWhiteboardUpdated,
      web::ojson{{"active", active},
                 {"teaching_group_id", for_group ? web::ojson(*group_id) : web::ojson(nullptr)}});
  c.JSON(200, whiteboard::ToJSON(board));
}

}  // namespace orvella::lessonhandler
