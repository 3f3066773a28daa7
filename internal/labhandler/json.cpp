// Reply forms of rooms and seats.
#include <nlohmann/json.hpp>

#include "internal/labhandler/labhandler.h"
#include "internal/repository/labs/lab.h"
#include "internal/repository/labs/seat.h"
#include "pkg/text/text.h"

namespace orvella::labhandler {
namespace {

// A stored JSON document as a value (key order kept); null when it is not JSON.
web::ojson RawJSON(const std::string& stored) {
  web::ojson j = web::ojson::parse(stored, nullptr, false);
  return j.is_discarded() ? web::ojson(nullptr) : j;
}

void PutSeat(web::ojson& j, const repository::Seat& v) {
  j["id"] = v.id;
  j["lab_id"] = v.lab_id;
  j["seat_no"] = v.seat_no;
  j["device_sn"] = v.device_sn;
  j["remark"] = v.remark;
  if (v.layout_row) j["layout_row"] = *v.layout_row;
  if (v.layout_col) j["layout_col"] = *v.layout_col;
  j["created_at"] = text::FormatRFC3339Nano(v.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(v.updated_at);
}

}  // namespace

web::ojson ToJSON(const repository::Lab& v) {
  web::ojson j = web::ojson::object();
  j["id"] = v.id;
  j["name"] = v.name;
  j["subject"] = v.subject;
  j["room_type"] = v.room_type;
  j["location"] = v.location;
  j["remark"] = v.remark;
  j["layout_rows"] = v.layout_rows;
  j["layout_cols"] = v.layout_cols;
  j["seat_count"] = v.seat_count;
  j["device_count"] = v.device_count;
  j["created_at"] = text::FormatRFC3339Nano(v.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(v.updated_at);
  return j;
}

web::ojson ToJSON(const repository::Seat& v) {
  web::ojson j = web::ojson::object();
  PutSeat(j, v);
  return j;
}

web::ojson ToJSON(const repository::SeatWithDevice& v) {
  web::ojson j = web::ojson::object();
  PutSeat(j, v.seat);
  if (!v.device_id.empty()) j["device_id"] = v.device_id;
  if (!v.device_name.empty()) j["device_name"] = v.device_name;
  j["online"] = v.online;
  if (!v.hardware_status.empty()) j["hardware_status"] = RawJSON(v.hardware_status);
  if (!v.bandwidth_json.empty()) j["bandwidth_json"] = RawJSON(v.bandwidth_json);
  if (!v.system_inventory.empty()) j["system_inventory"] = RawJSON(v.system_inventory);
  if (v.last_seen_at) j["last_seen_at"] = text::FormatRFC3339Nano(*v.last_seen_at);
  return j;
}

}  // namespace orvella::labhandler
