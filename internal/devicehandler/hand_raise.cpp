// Hand raise on the terminal: raise or withdraw the hand in the running lesson, and read whether
// it is raised.
#include "internal/devicehandler/hand_raise.h"

#include <nlohmann/json.hpp>

#include "internal/devicehandler/devicehandler.h"
#include "internal/repository/core/store.h"
#include "internal/repository/interaction/hand_raise.h"
#include "internal/repository/labs/device.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::devicehandler {

// The cast cuts toward zero: 1500 ms after the epoch gives 1. A time at the epoch itself gives 0,
// which the notice form below treats as no time.
int64_t UnixSeconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// The row's creation time goes out as raised_at, in whole Unix seconds like updated_at.
web::ojson HandRaiseItemJSON(const repository::SessionInteraction& v) {
  return web::ojson{{"id", v.id},
                    {"session_id", v.session_id},
                    {"seat_no", v.seat_no},
                    {"device_id", v.device_id},
                    {"status", v.status},
                    {"raised_at", UnixSeconds(v.created_at)},
                    {"updated_at", UnixSeconds(v.updated_at)}};
}

// Leaves out interaction_id and raised_at when they are 0; the other keys are written even when
// their values are empty.
web::ojson ToJSON(const HandRaiseNotify& n) {
  web::ojson out{{"action", n.action}};
  if (n.interaction_id != 0) out["interaction_id"] = n.interaction_id;
  out["session_id"] = n.session_id;
  out["seat_no"] = n.seat_no;
  out["device_id"] = n.device_id;
  if (const int64_t at = UnixSeconds(n.raised_at); at != 0) out["raised_at"] = at;
  return out;
}

// The values are given by position, so their order must follow HandRaiseNotify. The row's
// created_at comes last and serves as the time of raising, for a withdrawal as well.
HandRaiseNotify MakeHandRaiseNotify(std::string_view action,
                                    const repository::SessionInteraction& v) {
  return HandRaiseNotify{std::string(action), v.id, v.session_id, v.seat_no, v.device_id,
                         v.created_at};
}

// Changes the stored hand first, then pushes the notice, records the event and replies. The
// session is checked before the action's value, so an unknown action sent outside a running lesson
// gets 409, not 400.
void Handler::HandRaise(web::Context& c) const {
  const repository::ClientDevice& dev = middleware::Terminal(c);
  std::string action;
  web::Binder b(c);
  b.Text("action", action).Required();
  if (!b.Ok()) return b.Fail();
  const std::optional<repository::SessionWithDevice> active = FindActiveSession(c, dev.device_id);
  if (!active) throw web::HttpError(409, "no active session");
  const repository::Session& s = active->session;
  if (s.status != repository::kSessionRunning || s.session_type != repository::kSessionLesson) {
    throw web::HttpError(409, "session is not a running lesson");
  }
  // Normalised before the comparison, so " Raise " counts as "raise". The same value later forms
  // the event name and the notice's action.
  action = text::ToLower(text::TrimSpace(action));
  if (action != "raise" && action != "cancel") throw web::HttpError(400, "invalid action");

  repository::SessionInteraction row;
  try {
    // Raising needs the seat as well as the device; withdrawing finds the hand by session and
    // device alone.
    row = action == "raise"
              ? repository::CreateHandRaise(store, s.id, active->device.seat_no, dev.device_id)
              : repository::CancelHandRaise(store, s.id, dev.device_id);
  } catch (const std::exception& e) {
    const std::string msg = pg::ErrorMessage(e);
    // The status depends on the error's wording: a text containing "cooldown" answers 429, any
    // other failure 400. Rewording that message in the repository would change what terminals
    // receive.
    throw web::HttpError(msg.find("cooldown") != std::string::npos ? 429 : 400, msg);
  }
  // Built once, so the push and the session event carry the same payload.
  const web::ojson notice = ToJSON(MakeHandRaiseNotify(action, row));
  push.LessonHandRaise(s.lab_id, notice);
  // By now the hand is changed and the push is made, so a failed event record is only logged and
  // the terminal still gets its success reply.
  try {
    // The name becomes "hand_raise_raise" or "hand_raise_cancel".
    repository::AppendSessionEvent(store, s.id, "hand_raise_" + action, std::nullopt,
                                   notice.dump());
  } catch (const std::exception& e) {
    log::Warn("append session event failed", {{"session_id", s.id},
                                               {"event", "hand_raise_" + action},
                                               {"error", pg::ErrorMessage(e)}});
  }
  c.JSON(200, web::ojson{{"item", HandRaiseItemJSON(row)}, {"raised", action == "raise"}});
}

// Looks the hand up by device, not by seat. Having no session and having no raised hand give the
// same reply, without an item.
void Handler::HandRaiseStatus(web::Context& c) const {
  const repository::ClientDevice& dev = middleware::Terminal(c);
  const std::optional<repository::SessionWithDevice> active = FindActiveSession(c, dev.device_id);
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
  c.JSON(200, web::ojson{{"raised", true}, {"item", HandRaiseItemJSON(*row)}});
}

}  // namespace orvella::devicehandler
