/*
 * Reads and writes the rows of seat_video_sources through the store's connection pool. Each query
 * that returns sources selects the same column list, and ScanSource turns each such row into a
 * SeatVideoSource by position. The lists by lab reach the lab through the seats table, because a
 * source row carries only its seat's ID.
 */
#include "internal/repository/labs/video_source.h"

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The order is a contract with ScanSource, which reads by index: a column added or moved here must
// change there too. The "v." prefix obliges every statement using the list to alias the table as
// v, the INSERT included.
constexpr char kSourceColumns[] =
    "v.id, v.seat_id, v.role, v.source_type, v.rtsp_url, v.usb_device_key, v.record_owner,"
    " v.enabled";

SeatVideoSource ScanSource(const pg::Row& r) {
  SeatVideoSource v;
  v.id = r[0].as<int64_t>();
  v.seat_id = r[1].as<int64_t>();
  v.role = r[2].as<std::string>();
  v.source_type = r[3].as<std::string>();
  v.rtsp_url = r[4].as<std::string>();
  v.usb_device_key = r[5].as<std::string>();
  v.record_owner = r[6].as<std::string>();
  v.enabled = r[7].as<bool>();
  return v;
}

std::vector<SeatVideoSource> ScanSources(const pg::Result& rows) {
  std::vector<SeatVideoSource> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(ScanSource(r));
  return out;
}

}  // namespace

std::vector<SeatVideoSource> ListSeatVideoSourcesByLab(Store& store, int64_t lab_id) {
  return ScanSources(
      store.pool.Query(std::string("SELECT ") + kSourceColumns +
                           " FROM seat_video_sources v JOIN seats s ON s.id = v.seat_id"
                           " WHERE s.lab_id = $1",
                       lab_id));
}

// The seat ID after seat_no keeps one seat's rows together even if two seats of the lab share a
// number.
std::vector<SeatVideoSource> ListSeatVideoSourcesByLabInSeatOrder(Store& store, int64_t lab_id) {
  return ScanSources(
      store.pool.Query(std::string("SELECT ") + kSourceColumns +
                           " FROM seat_video_sources v JOIN seats s ON s.id = v.seat_id"
                           " WHERE s.lab_id = $1 ORDER BY s.seat_no, s.id, v.role",
                       lab_id));
}

std::vector<SeatVideoSource> ListSeatVideoSourcesBySeat(Store& store, int64_t seat_id) {
  return ScanSources(store.pool.Query(std::string("SELECT ") + kSourceColumns +
                                          " FROM seat_video_sources v WHERE v.seat_id = $1"
                                          " ORDER BY v.role",
                                      seat_id));
}

SeatVideoSource UpsertSeatVideoSource(Store& store, int64_t seat_id, std::string_view role,
                                      std::string_view source_type, std::string_view rtsp_url,
                                      std::string_view usb_device_key,
                                      std::string_view record_owner, bool enabled) {
  // The conflict target is the pair (seat_id, role), so a second save for "top" on one seat
  // updates that row, while another role inserts a new one. RETURNING yields the row in both
  // cases, which is why row 0 can be read.
  pg::Result rows = store.pool.Query(
      std::string("INSERT INTO seat_video_sources AS v"
                  " (seat_id, role, source_type, rtsp_url, usb_device_key, record_owner, enabled)"
                  " VALUES ($1, $2, $3, $4, $5, $6, $7)"
                  " ON CONFLICT (seat_id, role) DO UPDATE SET source_type = EXCLUDED.source_type,"
                  "   rtsp_url = EXCLUDED.rtsp_url, usb_device_key = EXCLUDED.usb_device_key,"
                  "   record_owner = EXCLUDED.record_owner, enabled = EXCLUDED.enabled,"
                  "   updated_at = now()"
                  " RETURNING ") +
          kSourceColumns,
      seat_id, role, source_type, rtsp_url, usb_device_key, record_owner, enabled);
  return ScanSource(rows.at(0));
}

int64_t DeleteSeatVideoSource(Store& store, int64_t id) {
  // RETURNING does the lookup and the delete in one statement; no row back means that no source
  // had this ID.
  pg::Result rows =
      store.pool.Query("DELETE FROM seat_video_sources WHERE id = $1 RETURNING seat_id", id);
  if (rows.empty()) throw NotFound();
  return rows[0][0].as<int64_t>();
}

}  // namespace orvella::repository
