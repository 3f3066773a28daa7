// Hand raises and flowers on the teacher's side: the raised hands of a session, marked handled or
// ignored, and flowers awarded to a seat's terminal with the seat's running total.
#include <string>

#include <nlohmann/json.hpp>

#include "internal/features/classroom/interaction/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/interaction/hand_raise.h"
#include "internal/repository/interaction/hand_raise_json.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::classroom::interaction {

namespace {

// The largest number of flowers one award may give.
constexpr int64_t kMaxFlowerDelta = 100;

web::ojson ToJSON(const repository::FlowerSeatSummary& f) {
  return web::ojson{
      {"seat_no", f.seat_no}, {"device_id", f.device_id}, {"flower_count", f.flower_count}};
}

}  // namespace

// Lists only the pending raises, so one that has been resolved drops out of the next reply.
void Handler::ListHandRaises(web::Context& c) const {
  const auto rows = repository::ListPendingHandRaises(store, web::PathInt(c));
  web::ojson items = web::ojson::array();
  for (const auto& r : rows) items.push_back(repository::HandRaiseItemJSON(r));
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

// The action is settled before the session is loaded, so an unknown action answers 400 whatever
// the state of the lesson.
void Handler::ResolveHandRaise(web::Context& c) const {
  std::string action;
  web::Binder b(c);
  b.Text("action", action).Required();
  if (!b.Ok()) return b.Fail();
  // Case and outer spaces are dropped before the comparison: " Respond " becomes "respond" and is
  // stored as handled.
  action = text::ToLower(text::TrimSpace(action));
  std::string status;
  if (action == "handled" || action == "respond") {
    status = repository::kHandRaiseHandled;
  } else if (action == "ignored" || action == "ignore") {
    status = repository::kHandRaiseIgnored;
  } else {
    throw web::HttpError(400, "invalid action");
  }
  const repository::Session s = lessonkit::RequireSession(store, c, {.running = true});
  repository::SessionInteraction row;
  try {
    row = repository::ResolveHandRaise(store, s.id, web::PathInt(c, "interactionId"), status,
                                       middleware::CallerID(c));
  } catch (const repository::NotFound&) {
    // A raise that someone has already resolved ends here too, so repeating the request gives 404
    // and no second push or event.
    throw web::HttpError(404, "not found or already resolved");
  } catch (const repository::HandRaiseRefused& e) {
    throw web::HttpError(400, e.what());
  }
  repository::HandRaiseNotify n = repository::MakeHandRaiseNotify(status, row);
  // The notice is made from the status and the row; the session id is added here and must be set
  // before the push serialises it.
  n.session_id = s.id;
  lessonkit::FollowUp("hand raise push", s.id,
                      [&] { push.LessonHandRaise(s.lab_id, repository::ToJSON(n)); });
  // The event name is built from the stored status, not from the word the client sent, so changing
  // a status constant also renames its event.
  lessonkit::AppendEventFromRequest(
      store, c, s.id, "hand_raise_" + status,
      web::ojson{{"seat_no", row.seat_no}, {"device_id", row.device_id}, {"action", status}});
  c.JSON(200, web::ojson{{"item", repository::HandRaiseItemJSON(row)}});
}

void Handler::ListFlowers(web::Context& c) const {
  web::ojson items = web::ojson::array();
  for (const auto& f : repository::ListFlowerSummaries(store, web::PathInt(c))) {
    items.push_back(ToJSON(f));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

// The award is stored first, then the total is read, the terminal notified and the event appended,
// so the notice and the event carry the same total as the reply.
void Handler::AwardFlower(web::Context& c) const {
  std::string seat_no;
  int64_t delta = 0;
  std::string comment;
  web::Binder b(c);
  b.Text("seat_no", seat_no).Required();
  b.Int("delta", delta);
  b.Text("comment", comment);
  if (!b.Ok()) return b.Fail();
  // Only the upper bound is refused: 100 passes and 101 answers 400. Values below 1 are raised to
  // 1 further down, so an omitted delta, 0 and -5 each award one flower.
  if (delta > kMaxFlowerDelta) throw web::HttpError(400, "invalid delta");
  const repository::Session s = lessonkit::RequireSession(store, c, {.running = true});
  seat_no = text::TrimSpace(seat_no);
  // Tested again after trimming, which catches a seat number made only of spaces.
  if (seat_no.empty()) throw web::HttpError(400, "seat_no required");

  c.SetFailText("list devices failed");
  std::string device_id;
  for (const auto& d : repository::ListSessionDevices(store, s.id)) {
    // The first device at the seat with a non-empty id is taken; entries without an id are passed
    // over because the push needs one to address.
    if (d.seat_no == seat_no && !d.device_id.empty()) {
      device_id = d.device_id;
      break;
    }
  }
  if (device_id.empty()) throw web::HttpError(400, "seat not found or device offline");
  if (delta < 1) delta = 1;
  comment = text::TrimSpace(comment);

  c.SetFailText("award failed");
  // Must come before the total is read, so that the count includes this award.
  const repository::SessionInteraction row = repository::AwardFlower(
      store, s.id, seat_no, device_id, delta, comment, middleware::CallerID(c));
  // Stands in as the total if the lookup below does not deliver one, so the reply always has a
  // number.
  int64_t total = delta;
  lessonkit::FollowUp("flower total", s.id,
                      [&] { total = repository::FlowerCountForSeat(store, s.id, seat_no); });

  web::ojson notice{{"session_id", s.id},
                    {"seat_no", seat_no},
                    {"device_id", device_id},
                    {"delta", delta},
                    {"total_count", total}};
  // An empty comment is left out of the notice, while the event below records it even when empty.
  web::PutNonEmpty(notice, "comment", comment);
  lessonkit::FollowUp("flower push", s.id, [&] { push.LessonFlower(device_id, notice); });
  lessonkit::AppendEventFromRequest(store, c, s.id, "flower_awarded",
                                    web::ojson{{"seat_no", seat_no},
                                               {"device_id", device_id},
                                               {"delta", delta},
                                               {"total_count", total},
                                               {"comment", comment}});
  // The award time comes from the stored row, so the client sees the recorded moment and not the
  // time of the reply.
  c.JSON(200, web::ojson{{"seat_no", seat_no},
                         {"device_id", device_id},
                         {"delta", delta},
                         {"total_count", total},
                         {"awarded_at", repository::UnixSeconds(row.created_at)}});
}

}  // namespace orvella::features::classroom::interaction
