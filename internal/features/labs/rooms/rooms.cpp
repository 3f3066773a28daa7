// Rooms and seats for administrators (the room list for every staff role).
#include "internal/features/labs/rooms/handler.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/labs/lab.h"
#include "internal/repository/labs/labs_json.h"
#include "internal/repository/labs/seat.h"
#include "internal/repository/labs/seat_no.h"
#include "internal/services/media/presence/online.h"
#include "pkg/subjects/subjects.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/request.h"

namespace orvella::features::labs::rooms {
namespace {

// The body of a room's create and update. False when it failed (answered 400).
bool BindLab(web::Context& c, repository::LabInput& in) {
  web::Binder b(c);
  b.Text("name", in.name).Required().MaxLen(128);
  b.Text("subject", in.subject).MaxLen(32);
  b.Text("room_type", in.room_type).MaxLen(16);
  b.Text("location", in.location).MaxLen(256);
  b.Text("remark", in.remark);
  if (!b.Ok()) {
    b.Fail();
    return false;
  }
  in.room_type = subjects::NormalizeRoomType(in.room_type);
  return true;
}

struct SeatRequest {
  std::string seat_no;
  std::string device_sn;
  std::string remark;
};

// The body of a seat's create and update, serial trimmed and number normalised. False when it
// failed (answered 400).
bool BindSeat(web::Context& c, SeatRequest& r) {
  web::Binder b(c);
  b.Text("seat_no", r.seat_no).Required().MaxLen(32);
  b.Text("device_sn", r.device_sn).MaxLen(128);
  b.Text("remark", r.remark).MaxLen(256);
  if (!b.Ok()) {
    b.Fail();
    return false;
  }
  r.device_sn = text::TrimSpace(r.device_sn);
  r.seat_no = repository::NormalizeSeatNo(r.seat_no);
  return true;
}

// The room must exist: 404 "lab not found".
void RequireLab(repository::Store& store, int64_t id) {
  try {
    repository::GetLab(store, id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "lab not found");
  }
}

template <typename T>
void ReplyItems(web::Context& c, const std::vector<T>& rows) {
  web::ojson items = web::ojson::array();
  for (const T& r : rows) items.push_back(ToJSON(r));
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

// The JSON type of a value as the binding errors name it.
std::string Kind(const web::json& v) {
  if (v.is_string()) return "string";
  if (v.is_boolean()) return "bool";
  if (v.is_number()) return "number " + v.dump();
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  return "null";
}

// A key of a placement object, matched exactly, else without regard to ASCII case.
const web::json* Member(const web::json& obj, std::string_view key) {
  auto it = obj.find(key);
  if (it != obj.end()) return &*it;
  for (auto item = obj.begin(); item != obj.end(); ++item) {
    if (text::EqualFold(item.key(), key)) return &item.value();
  }
  return nullptr;
}

// An integer that fits 64 bits, else nothing.
std::optional<int64_t> Integer(const web::json& v) {
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_unsigned() &&
      v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return static_cast<int64_t>(v.get<uint64_t>());
  }
  return std::nullopt;
}

// The "seats" list of a layout: each item an object with "seat_id" (an integer) and "row" and
// "col" (integers, or null or missing for none); a null item places nothing. Returns the binding
// error's text for a value of the wrong type.
std::optional<std::string> DecodePlacements(const web::json& seats,
                                            std::vector<repository::SeatLayoutPlacement>& out) {
  if (seats.is_null()) return std::nullopt;
  const std::string prefix = "json: cannot unmarshal ";
  if (!seats.is_array()) return prefix + Kind(seats) + " into field seats of type []placement";
  out.reserve(seats.size());
  for (const web::json& item : seats) {
    repository::SeatLayoutPlacement p;
    if (!item.is_null()) {
      if (!item.is_object()) return prefix + Kind(item) + " into field seats of type placement";
      for (const char* key : {"seat_id", "row", "col"}) {
        const web::json* v = Member(item, key);
        if (v == nullptr || v->is_null()) continue;
        std::optional<int64_t> n = Integer(*v);
        if (!n) return prefix + Kind(*v) + " into field seats." + key + " of type int64";
        if (key == std::string_view("seat_id")) {
          p.seat_id = *n;
        } else if (key == std::string_view("row")) {
          p.row = n;
        } else {
          p.col = n;
        }
      }
    }
    out.push_back(p);
  }
  return std::nullopt;
}

const web::ojson kDeleted = {{"message", "deleted"}};

}  // namespace

void Handler::ListLabs(web::Context& c) const { ReplyItems(c, repository::ListLabs(store)); }

void Handler::CreateLab(web::Context& c) const {
  repository::LabInput in;
  if (!BindLab(c, in)) return;
  c.JSON(201, ToJSON(repository::CreateLab(store, in)));
}

void Handler::GetLab(web::Context& c) const {
  const int64_t id = web::PathID(c);
  try {
    c.JSON(200, ToJSON(repository::GetLab(store, id)));
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "lab not found");
  }
}

void Handler::UpdateLab(web::Context& c) const {
  const int64_t id = web::PathID(c);
  repository::LabInput in;
  if (!BindLab(c, in)) return;
  try {
    c.JSON(200, ToJSON(repository::UpdateLab(store, id, in)));
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "lab not found");
  }
}

void Handler::DeleteLab(web::Context& c) const {
  const int64_t id = web::PathID(c);
  try {
    repository::DeleteLab(store, id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "lab not found");
  }
  c.JSON(200, kDeleted);
}

void Handler::ListSeats(web::Context& c) const {
  const int64_t lab_id = web::PathID(c, {.refusal = "invalid lab id"});
  RequireLab(store, lab_id);
  std::vector<repository::SeatWithDevice> seats =
      repository::ListSeatsWithDevicesByLab(store, lab_id, text::TrimSpace(c.Query("q")));
  for (repository::SeatWithDevice& s : seats) {
    if (s.device_id.empty()) continue;
    try {
      s.online = online.IsOnline(s.device_id);
    } catch (const std::exception& e) {
      log::Warn("read terminal presence failed",
                {{"device_id", s.device_id}, {"error", std::string(e.what())}});
      s.online = false;  // presence unknown: shown offline
    }
  }
  ReplyItems(c, seats);
}

void Handler::CreateSeat(web::Context& c) const {
  const int64_t lab_id = web::PathID(c, {.refusal = "invalid lab id"});
  RequireLab(store, lab_id);
  SeatRequest r;
  if (!BindSeat(c, r)) return;
  repository::SeatUpsert saved;
  try {
    saved = repository::UpsertSeat(store, lab_id, r.seat_no, r.device_sn, r.remark);
  } catch (const pg::IntegrityConstraintViolation&) {
    throw web::HttpError(400, "create seat failed, device_sn may duplicate");
  }
  c.JSON(saved.created ? 201 : 200, ToJSON(saved.seat));
}

void Handler::SaveSeatLayout(web::Context& c) const {
  const int64_t lab_id = web::PathID(c, {.refusal = "invalid lab id"});
  int64_t rows = 0, cols = 0;
  web::json seats;
  web::Binder b(c);
  b.Int("rows", rows);
  b.Int("cols", cols);
  b.Raw("seats", seats);
  if (!b.Ok()) return b.Fail();
  std::vector<repository::SeatLayoutPlacement> placements;
  if (std::optional<std::string> err = DecodePlacements(seats, placements)) {
    throw web::HttpError(400, *err);
  }
  try {
    c.JSON(200, ToJSON(repository::SaveLabSeatLayout(store, lab_id, rows, cols, placements)));
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "lab or seat not found");
  } catch (const repository::LayoutError& e) {
    throw web::HttpError(400, e.what());
  }
}

void Handler::UpdateSeat(web::Context& c) const {
  const int64_t id = web::PathID(c);
  SeatRequest r;
  if (!BindSeat(c, r)) return;
  try {
    c.JSON(200, ToJSON(repository::UpdateSeat(store, id, r.seat_no, r.device_sn, r.remark)));
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "seat not found");
  } catch (const pg::IntegrityConstraintViolation&) {
    throw web::HttpError(400, "update seat failed, device_sn may duplicate");
  }
}

void Handler::DeleteSeat(web::Context& c) const {
  const int64_t id = web::PathID(c);
  try {
    repository::DeleteSeat(store, id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "seat not found");
  }
  c.JSON(200, kDeleted);
}

}  // namespace orvella::features::labs::rooms
