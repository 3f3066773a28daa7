#include "internal/repository/labs/seat.h"

#include <exception>

#include "internal/repository/labs/seat_no.h"
#include "platform/log/log.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The select list of a seat over the alias "s".
const std::string kSeatColumns =
    "s.id, s.lab_id, s.seat_no, s.device_sn, s.remark, s.layout_row,"
    " s.layout_col, " +
    pg::Micros("s.created_at") + ", " + pg::Micros("s.updated_at");
constexpr int kSeatColumnCount = 9;

std::optional<int> OptInt32(const pg::Field& f) {
  if (f.is_null()) return std::nullopt;
  return f.as<int>();
}

Seat ScanSeat(const pg::Row& r) {
  Seat v;
  v.id = r[0].as<int64_t>();
  v.lab_id = r[1].as<int64_t>();
  v.seat_no = r[2].as<std::string>();
  v.device_sn = r[3].as<std::string>();
  v.remark = r[4].as<std::string>();
  v.layout_row = OptInt32(r[5]);
  v.layout_col = OptInt32(r[6]);
  v.created_at = pg::Time(r[7]);
  v.updated_at = pg::Time(r[8]);
  return v;
}

Seat OneSeat(const pg::Result& rows) {
  if (rows.empty()) throw NotFound();
  return ScanSeat(rows[0]);
}

// The value of a seat number as bound for a numeric comparison: NULL when it has none.
std::optional<std::string> ValueParam(std::string_view seat_no) {
  std::optional<int64_t> v = SeatNoValue(seat_no);
  if (!v) return std::nullopt;
  return std::to_string(*v);
}

}  // namespace

std::vector<Seat> ListSeatsByLab(Store& store, int64_t lab_id) {
  pg::Result rows = store.pool.Query(
      "SELECT " + kSeatColumns + " FROM seats s WHERE s.lab_id = $1 ORDER BY s.seat_no, s.id",
      lab_id);
  std::vector<Seat> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(ScanSeat(r));
  return out;
}

std::vector<SeatWithDevice> ListSeatsWithDevicesByLab(Store& store, int64_t lab_id,
                                                      std::string_view query) {
  pg::Result rows = store.pool.Query(
      "SELECT " + kSeatColumns +
          ", d.device_id, d.device_name, d.hardware_status_json::text, d.bandwidth_json::text,"
          " d.system_inventory_json::text, " +
          pg::Micros("d.last_seen_at") +
          " FROM seats s"
          " LEFT JOIN LATERAL (SELECT c.device_id, c.device_name, c.hardware_status_json,"
          "   c.bandwidth_json, c.system_inventory_json, c.last_seen_at"
          "   FROM client_devices c WHERE c.seat_id = s.id AND c.status = 'active'"
          "   ORDER BY c.last_seen_at DESC NULLS LAST, c.id DESC LIMIT 1) d ON TRUE"
          " WHERE s.lab_id = $1 AND ($2 = '' OR s.seat_no ILIKE '%' || $2 || '%'"
          "   OR s.device_sn ILIKE '%' || $2 || '%')"
          " ORDER BY s.seat_no, s.id",
      lab_id, query);
  std::vector<SeatWithDevice> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    SeatWithDevice v;
    v.seat = ScanSeat(r);
    const int k = kSeatColumnCount;
    v.device_id = pg::Text(r[k]);
    v.device_name = pg::Text(r[k + 1]);
    v.hardware_status = pg::Text(r[k + 2]);
    v.bandwidth_json = pg::Text(r[k + 3]);
    v.system_inventory = pg::Text(r[k + 4]);
    v.last_seen_at = pg::OptTime(r[k + 5]);
    out.push_back(std::move(v));
  }
  return out;
}

Seat GetSeat(Store& store, int64_t id) {
  return OneSeat(store.pool.Query("SELECT " + kSeatColumns + " FROM seats s WHERE s.id = $1", id));
}

Seat FindSeatBySN(Store& store, std::string_view serial) {
  // The empty serial is every serial-less seat's: it names none.
  if (serial.empty()) throw SeatSNNotBound();
  pg::Result rows = store.pool.Query(
      "SELECT " + kSeatColumns + " FROM seats s WHERE s.device_sn = $1 ORDER BY s.id LIMIT 1",
      serial);
  if (rows.empty()) throw SeatSNNotBound();
  return ScanSeat(rows[0]);
}

Seat FindSeatByLabAndSeatNo(Store& store, int64_t lab_id, std::string_view seat_no) {
  const std::string want = NormalizeSeatNo(seat_no);
  // The CASE keeps the cast away from numbers that are not all digits.
  return OneSeat(store.pool.Query(
      "SELECT " + kSeatColumns +
          " FROM seats s WHERE s.lab_id = $1 AND (s.seat_no = $2 OR"
          "   (CASE WHEN s.seat_no ~ '^[0-9]+$' THEN s.seat_no::numeric END) = $3::numeric)"
          " ORDER BY (s.seat_no = $2) DESC, s.id LIMIT 1",
      lab_id, want, ValueParam(want)));
}

SeatUpsert UpsertSeat(Store& store, int64_t lab_id, std::string_view seat_no,
                      const std::string& serial, const std::string& remark) {
  const std::string number = NormalizeSeatNo(seat_no);
  std::optional<Seat> found;
  try {
    found = FindSeatByLabAndSeatNo(store, lab_id, number);
  } catch (const NotFound&) {
    // no seat of that number: inserted below
  }
  if (found) {
    return {UpdateSeat(store, found->id, number, serial, remark.empty() ? found->remark : remark),
            false};
  }
  // xmax is 0 on a row this statement inserted, and set on one the conflict clause updated.
  pg::Result rows = store.pool.Query(
      "INSERT INTO seats AS s (lab_id, seat_no, device_sn, remark) VALUES ($1, $2, $3, $4)"
      " ON CONFLICT (lab_id, seat_no) DO UPDATE SET device_sn = EXCLUDED.device_sn,"
      "   remark = CASE WHEN EXCLUDED.remark <> '' THEN EXCLUDED.remark ELSE s.remark END,"
      "   updated_at = now()"
      " RETURNING " +
          kSeatColumns + ", (s.xmax = 0)",
      lab_id, number, serial, remark);
  return {ScanSeat(rows.at(0)), rows.at(0)[kSeatColumnCount].as<bool>()};
}

Seat UpdateSeat(Store& store, int64_t id, std::string_view seat_no, const std::string& serial,
                const std::string& remark) {
  const std::string number = NormalizeSeatNo(seat_no);
  Seat seat = OneSeat(store.pool.Query(
      "UPDATE seats s SET seat_no = $2, device_sn = $3, remark = $4, updated_at = now()"
      " WHERE s.id = $1 RETURNING " +
          kSeatColumns,
      id, number, serial, remark));
  try {
    store.pool.Exec(
        "UPDATE client_devices SET seat_no = $2, updated_at = now()"
        " WHERE seat_id = $1",
        id, number);
  } catch (const std::exception& e) {
    log::Warn("copy seat number to terminals failed",
              {{"seat_id", id}, {"error", pg::ErrorMessage(e)}});
  }
  return seat;
}

void DeleteSeat(Store& store, int64_t id) {
  if (store.pool.Exec("DELETE FROM seats WHERE id = $1", id) == 0) throw NotFound();
}

}  // namespace orvella::repository
