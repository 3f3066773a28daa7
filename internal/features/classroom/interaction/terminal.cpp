// Hand raise on the terminal: raise or withdraw the hand in the running lesson, and read whether
// it is raised.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "internal/features/classroom/interaction/handler.h"
#include "internal/middleware/terminal.h"
#include "internal/repository/interaction/hand_raise.h"
#include "internal/repository/interaction/hand_raise_json.h"
#include "internal/repository/sessions/session.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::features::classroom::interaction {

// Raises or withdraws the hand for the calling terminal. The checks run from the body to the
// session to the action word, so nothing is written or pushed until all of them pass; then the row
// is stored first, since both the notice and the reply are built from it.
void Handler::HandRaise(web::Context& c) const {
  const repository::ClientDevice& dev = middleware::Terminal(c);
  std::string action;
  web::Binder b(c);
  b.Text("action", action).Required();
  if (!b.Ok()) return b.Fail();
  const std::optional<repository::SessionWithDevice> active =
      lessonkit::FindActiveSession(store, c, dev.device_id);
  if (!active) throw web::HttpError(409, "no active session");
  const repository::Session& s = active->session;
  if (s.status != repository::kSessionRunning || s.session_type != repository::kSessionLesson) {
    throw web::HttpError(409, "session is not a running lesson");
  }
  // Trimmed and lower-cased before the comparison, so " Raise " is taken as "raise". The cleaned
  // word is also used further down in the notice and the event name: "cancel" is logged as
  // "hand_raise_cancel".
  action = text::ToLower(text::TrimSpace(action));
  if (action != "raise" && action != "cancel") throw web::HttpError(400, "invalid action");

  repository::SessionInteraction row;
  try {
    row = action == "raise"
              ? repository::CreateHandRaise(store, s.id, active->device.seat_no, dev.device_id)
              : repository::CancelHandRaise(store, s.id, dev.device_id);
  } catch (const repository::HandRaiseCooldown& e) {
    throw web::HttpError(429, e.text());  // the other refusals are the engine's 400
  }
  // One notice serves both the push to the room and the event log, so the two cannot differ.
  const web::ojson notice = repository::ToJSON(repository::MakeHandRaiseNotify(action, row));
  push.LessonHandRaise(s.lab_id, notice);
  lessonkit::AppendEvent(store, s.id, "hand_raise_" + action, std::nullopt, notice);
  // "raised" follows the requested action, not a field of the row.
  c.JSON(200,
         web::ojson{{"item", repository::HandRaiseItemJSON(row)}, {"raised", action == "raise"}});
}

// Having no active session is an ordinary answer here, 200 with "raised" false, where HandRaise
// refuses with 409. A session without a raised hand gives the same reply, and "item" is present
// only when the hand is up.
void Handler::HandRaiseStatus(web::Context& c) const {
  const repository::ClientDevice& dev = middleware::Terminal(c);
  const std::optional<repository::SessionWithDevice> active =
      lessonkit::FindActiveSession(store, c, dev.device_id);
  if (!active) {
    c.JSON(200, web::ojson{{"raised", false}});
    return;
  }
  c.SetFailText("load failed");
  const std::optional<repository::SessionInteraction> row =
      repository::GetActiveHandRaise(store, active->session.id, dev.device_id);
  if (!row) {
    c.JSON(200, web::ojson{{"raised", false}});
    return;
  }
  c.JSON(200, web::ojson{{"raised", true}, {"item", repository::HandRaiseItemJSON(*row)}});
}

}  // namespace orvella::features::classroom::interaction
