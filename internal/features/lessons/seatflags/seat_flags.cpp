// Seat flags of a session: the seats a teacher marks, each with an optional reason, replaced whole
// by one request; every change is logged as a "seat_flagged" event.
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "internal/features/lessons/seatflags/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/submissions/session_seat_flag.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::lessons::seatflags {

namespace {

using Flags = std::map<std::string, repository::SessionSeatFlagEntry>;

// Gives the flagged seats in three shapes: "flags" maps a seat to true, "reasons" holds only
// non-empty reasons, and "items" holds both together. Seat "03" flagged without a reason is in
// "flags" and in "items" with the reason "", but not in "reasons". Unflagged entries are skipped,
// and with no flagged seat all three are empty objects, not null.
web::ojson SeatFlagReply(const Flags& flags) {
  web::ojson on = web::ojson::object();
  web::ojson reasons = web::ojson::object();
  web::ojson items = web::ojson::object();
  for (const auto& [seat, e] : flags) {
    if (!e.flagged) continue;
    on[seat] = true;
    if (!e.reason.empty()) reasons[seat] = e.reason;
    items[seat] = web::ojson{{"flagged", true}, {"reason", e.reason}};
  }
  return web::ojson{
      {"flags", std::move(on)}, {"reasons", std::move(reasons)}, {"items", std::move(items)}};
}

// An object value of the body, or none for a missing key or null; anything else is refused.
const web::json* ObjectField(const web::json& v, std::string_view key) {
  // The pointer returned further down points into v, so the caller must keep the parsed value
  // alive while using it.
  if (v.is_null()) return nullptr;
  if (!v.is_object()) {
    throw web::HttpError(400, "invalid " + std::string(key) +
                                  ": an object keyed by seat number is required");
  }
  return &v;
}

// The flags a request asks for: "items" alone when it has an entry, else "flags" with "reasons".
Flags FlagsOfRequest(const web::json& items_v, const web::json& flags_v,
                     const web::json& reasons_v) {
  Flags out;
  const web::json* items = ObjectField(items_v, "items");
  const web::json* flags = ObjectField(flags_v, "flags");
  const web::json* reasons = ObjectField(reasons_v, "reasons");
  // Check the types first, whatever is used.
  if (flags != nullptr) {
    for (const auto& [seat, v] : flags->items()) {
      // A null is let through here and later counts as not flagged.
      if (!v.is_boolean() && !v.is_null())
        throw web::HttpError(400, "invalid flags: seat " + seat + " needs a boolean");
    }
  }
  if (reasons != nullptr) {
    for (const auto& [seat, v] : reasons->items()) {
      if (!v.is_string() && !v.is_null())
        throw web::HttpError(400, "invalid reasons: seat " + seat + " needs a text");
    }
  }
  if (items != nullptr) {
    for (const auto& [seat, v] : items->items()) {
      // A null entry is accepted and flags nothing; the second pass skips it as a non-object.
      if (v.is_null()) continue;
      if (!v.is_object())
        throw web::HttpError(400, "invalid items: seat " + seat + " needs an object");
      auto f = v.find("flagged");
      auto r = v.find("reason");
      if (f != v.end() && !f->is_boolean() && !f->is_null()) {
        throw web::HttpError(400, "invalid items: seat " + seat + " flagged needs a boolean");
      }
      if (r != v.end() && !r->is_string() && !r->is_null()) {
        throw web::HttpError(400, "invalid items: seat " + seat + " reason needs a text");
      }
    }
  }
  // An empty "items" object falls through to "flags". One entry is enough to make "items" decide
  // alone, even if it flags nothing: items {"01": {"flagged": false}} with flags {"02": true}
  // gives an empty set, which clears the session's flags.
  if (items != nullptr && !items->empty()) {
    for (const auto& [seat, v] : items->items()) {
      if (!v.is_object()) continue;
      auto f = v.find("flagged");
      // A missing, null or false "flagged" leaves the seat out, and its reason with it.
      if (f == v.end() || !f->is_boolean() || !f->get<bool>()) continue;
      auto r = v.find("reason");
      out[seat] = {true, r != v.end() && r->is_string() ? r->get<std::string>() : std::string()};
    }
    return out;
  }
  // Reasons alone flag no seat, so a body without "flags" and without item entries asks for the
  // empty set.
  if (flags == nullptr) return out;
  for (const auto& [seat, v] : flags->items()) {
    if (!v.is_boolean() || !v.get<bool>()) continue;
    std::string reason;
    if (reasons != nullptr) {
      // Reasons are looked up from the flagged seats, so a reason for a seat that is not flagged
      // is dropped. A null or missing reason becomes an empty text.
      auto r = reasons->find(seat);
      if (r != reasons->end() && r->is_string()) reason = r->get<std::string>();
    }
    out[seat] = {true, std::move(reason)};
  }
  return out;
}

}  // namespace

void Handler::GetSeatFlags(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  lessonkit::ReadSessionLenient(store, c);
  c.SetFailText("list seat flags failed");
  c.JSON(200, SeatFlagReply(repository::ListSessionSeatFlags(store, id)));
}

void Handler::PutSeatFlags(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  lessonkit::ReadSessionLenient(store, c);
  web::json items, flags, reasons;
  web::Binder b(c);
  b.Raw("flags", flags);
  b.Raw("reasons", reasons);
  b.Raw("items", items);
  if (!b.Ok()) return b.Fail();
  // Throws its 400 before anything is written, so a refused body leaves the stored flags and the
  // event log as they were.
  const Flags next = FlagsOfRequest(items, flags, reasons);

  c.SetFailText("list seat flags failed");
  // Must be read before the replacement, since the events below come from comparing the old set
  // with the new one.
  const Flags before = repository::ListSessionSeatFlags(store, id);
  std::optional<int64_t> actor;
  // There may be no caller here; the actor then stays empty in both the flags and the events.
  if (const auth::Claims* me = middleware::FindCaller(c); me != nullptr) actor = me->user_id;
  c.SetFailText("save seat flags failed");
  repository::ReplaceSessionSeatFlags(store, id, next, actor);

  // First the seats that are newly flagged or have another reason. With "01" (late) and "02"
  // before, and "01" (late) and "03" now, this loop logs only "03", and the next one logs "02" as
  // unflagged. Sending the same set again logs nothing.
  for (const auto& [seat, e] : next) {
    auto it = before.find(seat);
    if (it != before.end() && it->second.flagged && it->second.reason == e.reason) continue;
    lessonkit::AppendEvent(store, id, repository::session_event::kSeatFlagged, actor,
                           web::ojson{{"seat_no", seat}, {"flagged", true}, {"reason", e.reason}});
  }
  // Then the seats that were flagged and are no longer in the set; their event carries the reason
  // they had before.
  for (const auto& [seat, e] : before) {
    if (!e.flagged || next.count(seat) != 0) continue;
    lessonkit::AppendEvent(store, id, repository::session_event::kSeatFlagged, actor,
                           web::ojson{{"seat_no", seat}, {"flagged", false}, {"reason", e.reason}});
  }
  // The reply is made from the requested set, without reading the store again.
  c.JSON(200, SeatFlagReply(next));
}

void Handler::GetUploadPrioritySeats(web::Context& c) const {
  c.SetFailText("list failed");
  // Starts as an array so that a session without such seats replies [] rather than null.
  web::ojson list = web::ojson::array();
  for (const auto& seat : repository::ListSessionUploadPrioritySeats(store, web::PathInt(c))) {
    list.push_back(seat);
  }
  c.JSON(200, web::ojson{{"seat_nos", std::move(list)}});
}

void Handler::PutUploadPrioritySeats(web::Context& c) const {
  std::vector<std::string> seats;
  web::Binder b(c);
  b.Texts("seat_nos", seats);
  if (!b.Ok()) return b.Fail();
  // Tells a key that was sent from one that was not, which the seats vector cannot show, as it is
  // empty for an empty list too. The reply echoes an array in the first case and null in the
  // second.
  const bool sent = b.Has("seat_nos");
  c.SetFailText("save failed");
  repository::ReplaceSessionUploadPrioritySeats(store, web::PathInt(c), seats,
                                                middleware::Caller(c).user_id);
  web::ojson echo = nullptr;
  if (sent) {
    echo = web::ojson::array();
    for (const auto& s : seats) echo.push_back(s);
  }
  c.JSON(200, web::ojson{{"seat_nos", std::move(echo)}});
}

}  // namespace orvella::features::lessons::seatflags
