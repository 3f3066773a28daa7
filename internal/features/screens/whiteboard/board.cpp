// The whiteboard: the global board of a running session or the board of one of its teaching
// groups, read and saved whole by the teacher, each save pushed to the seats it is meant for; a
// terminal reads the board its seat sees.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "internal/features/screens/whiteboard/handler.h"
#include "internal/middleware/terminal.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/labs/device.h"
#include "internal/repository/screens/session_whiteboard.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/teachinggroups/session_teaching_groups.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "pkg/text/text.h"
#include "pkg/whiteboard/whiteboard.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::screens::whiteboard {

// Without a teaching_group_id this reads the global board. A value of 0, -3 or abc answers 400,
// unlike PutBoard, where 0 or a negative id means the global board.
void Handler::GetBoard(web::Context& c) const {
  std::optional<int64_t> group_id;
  // An empty value counts as absent.
  if (const std::string raw = c.Query("teaching_group_id"); !raw.empty()) {
    group_id = text::ParseInt64(raw);
    if (!group_id || *group_id <= 0) throw web::HttpError(400, "invalid teaching_group_id");
  }
  c.SetFailText("get failed");
  const orvella::whiteboard::State board =
      repository::GetSessionWhiteboardForGroup(deps.store, web::PathInt(c), group_id);
  c.JSON(200, orvella::whiteboard::ToJSON(board));
}

// Validates the body before it looks at the session, so bad strokes answer 400 whatever state the
// session is in. The board is then built, saved, pushed and logged in that order, so a failed save
// is neither pushed nor logged.
void Handler::PutBoard(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  bool active = false;
  nlohmann::json raw_strokes;
  std::optional<int64_t> group_id;
  web::Binder b(c);
  b.Bool("active", active);
  b.Raw("strokes", raw_strokes);
  b.Int("teaching_group_id", group_id);
  if (!b.Ok()) return b.Fail();
  orvella::whiteboard::State board;
  try {
    board.strokes = orvella::whiteboard::StrokesFromJSON(raw_strokes);
  } catch (const std::invalid_argument& e) {
    throw web::HttpError(400, e.what());
  }

  const repository::Session s = lessonkit::RequireSession(deps.store, c, {.running = true});

  board.session_id = id;
  board.active = active;
  // Whole seconds of the server's clock, so two saves within one second carry the same updated_at
  // and cannot be ordered by it.
  board.updated_at = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  // An id of 7 means a group board; absent, 0 and -3 all mean the global one. Later steps test
  // for_group rather than group_id, which may hold such a value.
  const bool for_group = group_id && *group_id > 0;
  if (for_group) {
    repository::TeachingGroup g;
    c.SetFailText("load teaching group failed");
    // The group is looked up within this session. A missing one is a mistake in the body, so it
    // answers 400 and not the 404 of a missing resource.
    try {
      g = repository::GetTeachingGroup(deps.store, s.id, *group_id);
    } catch (const repository::NotFound&) {
      throw web::HttpError(400, "teaching group not found");
    }
    board.teaching_group_id = g.id;
    board.teaching_group_name = g.name;
    // Name and seats come from the stored group; the client sends only the id and cannot choose
    // the target seats.
    board.target_seat_nos = g.seat_nos;
  }

  c.SetFailText("save failed");
  try {
    // board is moved in and then replaced by the returned state, so the push and the reply below
    // use what the repository gave back.
    board = repository::SaveSessionWhiteboardBoard(
        deps.store, s.id, for_group ? group_id : std::nullopt, std::move(board));
  } catch (const repository::NotFound&) {
    // The session was found earlier in this request, so NotFound at this stage is reported as a
    // failed save, not as a 404.
    throw web::HttpError(500, "save failed");
  }

  lessonkit::FollowUp("push whiteboard", s.id,
                      [&] { deps.push.LessonWhiteboard(s.lab_id, board); });
  lessonkit::AppendEventFromRequest(
      deps.store, c, s.id,
      for_group ? repository::session_event::kGroupWhiteboardUpdated
                : repository::session_event::kWhiteboardUpdated,
      web::ojson{{"active", active},
                 {"teaching_group_id", for_group ? web::ojson(*group_id) : web::ojson(nullptr)}});
  c.JSON(200, orvella::whiteboard::ToJSON(board));
}

// Finds the device's active session, then the board for its seat. A seat number on the session's
// device row wins over the registered one: A3 there and B1 registered gives A3, and an empty one
// gives B1. No session, no board and an inactive board all answer 200 with a null item, so the
// terminal reads one shape.
void Handler::TerminalBoard(web::Context& c) const {
  const repository::ClientDevice& dev = middleware::Terminal(c);
  const std::optional<repository::SessionWithDevice> active =
      lessonkit::FindActiveSession(deps.store, c, dev.device_id);
  if (!active) return c.JSON(200, web::ojson{{"item", nullptr}});
  // The seat of the terminal's row in the session, else of its registration.
  const std::string seat = !active->device.seat_no.empty() ? active->device.seat_no : dev.seat_no;
  c.SetFailText("load failed");
  const std::optional<orvella::whiteboard::State> board =
      repository::GetSessionWhiteboardForSeat(deps.store, active->session.id, seat);
  if (!board || !board->active) return c.JSON(200, web::ojson{{"item", nullptr}});
  c.JSON(200, web::ojson{{"item", orvella::whiteboard::ToJSON(*board)}});
}

}  // namespace orvella::features::screens::whiteboard
