#include "internal/repository/sessions/device_swap.h"

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

SessionDevice GetRunningSessionDevice(Store& store, std::string_view device_id) {
  static const std::string kSql =
      "SELECT sd.id, sd.session_id, sd.device_id, sd.seat_id, sd.seat_no, sd.status,"
      " sd.verified_candidate_id, " +
      pg::Micros("sd.exam_started_at") + ", COALESCE(sd.exam_personal_timing, false), " +
      pg::Micros("sd.updated_at") +
      " FROM session_devices sd JOIN sessions s ON s.id = sd.session_id"
      " WHERE sd.device_id = $1 AND s.status = 'running'"
      " ORDER BY s.id DESC LIMIT 1";
  pqxx::result rows = store.pool.Query(kSql, device_id);
  if (rows.empty()) throw NotFound();
  const pqxx::row r = rows[0];
  SessionDevice v;
  v.id = r[0].as<int64_t>();
  v.session_id = r[1].as<int64_t>();
  v.device_id = r[2].as<std::string>();
  v.seat_id = pg::OptInt(r[3]);
  v.seat_no = r[4].as<std::string>();
  v.status = r[5].as<std::string>();
  v.verified_candidate_id = pg::OptInt(r[6]);
  v.exam_started_at = pg::OptTime(r[7]);
  v.exam_personal_timing = r[8].as<bool>();
  v.updated_at = pg::Time(r[9]);
  return v;
}

std::optional<int64_t> ActiveSessionIDForDevice(Store& store, std::string_view device_id) {
  pqxx::result rows = store.pool.Query(
      "SELECT sd.session_id FROM session_devices sd JOIN sessions s ON s.id = sd.session_id"
      " WHERE sd.device_id = $1 AND s.status = 'running'"
      " ORDER BY sd.updated_at DESC, sd.id DESC LIMIT 1",
      device_id);
  if (rows.empty()) return std::nullopt;
  return rows[0][0].as<int64_t>();
}

std::map<std::string, int64_t> ActiveSessionIDsForDevices(Store& store,
                                                          const std::vector<std::string>& ids) {
  std::map<std::string, int64_t> out;
  if (ids.empty()) return out;
  pqxx::result rows = store.pool.Query(
      "SELECT DISTINCT ON (sd.device_id) sd.device_id, sd.session_id"
      " FROM session_devices sd JOIN sessions s ON s.id = sd.session_id"
      " WHERE sd.device_id = ANY($1::text[]) AND s.status = 'running'"
      " ORDER BY sd.device_id, sd.updated_at DESC, sd.id DESC",
      pg::ArrayLiteral(ids));
  for (const auto& r : rows) out[r[0].as<std::string>()] = r[1].as<int64_t>();
  return out;
}

void RebindSessionDevice(Store& store, int64_t session_id, int64_t seat_id,
                         std::string_view device_id) {
  if (store.pool.Exec("UPDATE session_devices SET device_id = $3, updated_at = now()"
                      " WHERE session_id = $1 AND seat_id = $2",
                      session_id, seat_id, device_id) == 0) {
    throw NotFound();
  }
}

void RelocateDeviceInRunningSession(Store& store, std::string_view device_id, const Seat& seat) {
  if (seat.id <= 0) return;
  SessionDevice row;
  try {
    row = GetRunningSessionDevice(store, device_id);
  } catch (const NotFound&) {
    return;
  }
  if (row.seat_id == seat.id) return;
  store.pool.WithTx([&](pqxx::work& tx) {
    pqxx::result other = pg::Exec(tx,
                                  "SELECT id FROM session_devices"
                                  " WHERE session_id = $1 AND seat_id = $2 AND device_id <> $3"
                                  " ORDER BY id LIMIT 1",
                                  row.session_id, seat.id, device_id);
    pg::Exec(tx,
             "UPDATE session_devices SET seat_id = $2, seat_no = $3, updated_at = now()"
             " WHERE id = $1",
             row.id, seat.id, seat.seat_no);
    if (!other.empty()) {
      pg::Exec(tx,
               "UPDATE session_devices SET seat_id = $2, seat_no = $3, updated_at = now()"
               " WHERE id = $1",
               other[0][0].as<int64_t>(), row.seat_id, row.seat_no);
    }
  });
}

void AppendSessionEvent(Store& store, int64_t session_id, std::string_view event_type,
                        std::optional<int64_t> actor, const std::string& payload_json) {
  store.pool.Exec(
      "INSERT INTO session_events (session_id, event_type, actor_user_id, payload_json)"
      " VALUES ($1, $2, $3, $4::jsonb)",
      session_id, event_type, actor, payload_json.empty() ? std::string("{}") : payload_json);
}

}  // namespace orvella::repository
