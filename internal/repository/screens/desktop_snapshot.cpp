#include "internal/repository/screens/desktop_snapshot.h"

#include "internal/repository/core/errors.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

int64_t InsertDesktopSnapshot(Store& store, const DesktopSnapshot& s) {
  return store.pool
      .QueryRow(
          "INSERT INTO session_desktop_snapshots (session_id, seat_id, seat_no, device_id,"
          " bucket, object_key, content_type, size_bytes, request_id)"
          " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) RETURNING id",
          s.session_id, s.seat_id, s.seat_no, s.device_id, s.bucket, s.object_key, s.content_type,
          s.size_bytes, s.request_id)[0]
      .as<int64_t>();
}

std::vector<DesktopSnapshot> ListLatestDesktopSnapshots(Store& store, int64_t session_id,
                                                        int limit) {
  if (limit <= 0) limit = 100;
  const pg::Result rows = store.pool.Query(
      "SELECT DISTINCT ON (seat_no) id, session_id, seat_id, seat_no, device_id, bucket,"
      " object_key, content_type, size_bytes, request_id, " +
          pg::Micros("created_at") +
          " FROM session_desktop_snapshots WHERE session_id = $1"
          " ORDER BY seat_no, created_at DESC, id DESC LIMIT $2",
      session_id, limit);
  std::vector<DesktopSnapshot> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    DesktopSnapshot s;
    s.id = pg::Int(r[0]);
    s.session_id = pg::Int(r[1]);
    s.seat_id = pg::OptInt(r[2]);
    s.seat_no = pg::Text(r[3]);
    s.device_id = pg::Text(r[4]);
    s.bucket = pg::Text(r[5]);
    s.object_key = pg::Text(r[6]);
    s.content_type = pg::Text(r[7]);
    s.size_bytes = pg::Int(r[8]);
    s.request_id = pg::Text(r[9]);
    s.created_at = pg::Time(r[10]);
    out.push_back(std::move(s));
  }
  return out;
}

SubmissionSeat GetSubmissionSeatForDevice(Store& store, int64_t session_id,
                                          const std::string& device_id) {
  const pg::Result rows = store.pool.Query(
      "SELECT seat_id, seat_no FROM session_devices WHERE session_id = $1 AND device_id = $2"
      " ORDER BY id LIMIT 1",
      session_id, device_id);
  if (rows.empty()) throw NotFound();
  return {pg::OptInt(rows[0][0]), pg::Text(rows[0][1])};
}

}  // namespace orvella::repository
