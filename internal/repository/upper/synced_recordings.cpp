/*
 * Stores and lists the recordings children uploaded for synced sessions. The pair of synced
 * session id and external recording id identifies a row, so sending a recording again rewrites its
 * row instead of adding one. Times cross into SQL as microseconds and are turned back into time
 * points on reading.
 */
#include "internal/repository/upper/synced_recordings.h"

#include "internal/repository/upper/upper_sql.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

// The numbers given to TimeFromMicros are parameter positions, so $8 and $9 must stay the start
// and end time when a column is added. status is neither inserted nor updated: a new row takes the
// table's own value, and a repeated upload keeps the status and id the row already has.
void UpsertSyncedSessionRecording(Store& store, const SyncedSessionRecording& rec) {
  store.pool.Exec(
      "INSERT INTO synced_session_recordings (synced_session_id, external_recording_id,"
      " seat_no, role, bucket, object_key, size_bytes, started_at, ended_at)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7, " +
          TimeFromMicros(8) + ", " + TimeFromMicros(9) +
          ") ON CONFLICT (synced_session_id, external_recording_id) DO UPDATE SET"
          " seat_no = EXCLUDED.seat_no, role = EXCLUDED.role, bucket = EXCLUDED.bucket,"
          " object_key = EXCLUDED.object_key, size_bytes = EXCLUDED.size_bytes,"
          " started_at = EXCLUDED.started_at, ended_at = EXCLUDED.ended_at, synced_at = now()",
      rec.synced_session_id, rec.external_recording_id, rec.seat_no, rec.role, rec.bucket,
      rec.object_key, rec.size_bytes, MicrosOf(rec.started_at), MicrosOf(rec.ended_at));
}

std::vector<SyncedSessionRecording> ListSyncedSessionRecordings(Store& store,
                                                                int64_t synced_session_id) {
  // The loop below reads by position, so a column added here shifts its indexes. The id comes last
  // in the ordering to keep rows with equal seat and role in a stable order.
  pg::Result rows = store.pool.Query(
      "SELECT id, synced_session_id, external_recording_id, seat_no, role, bucket, object_key,"
      " size_bytes, status, " +
          pg::Micros("started_at") + ", " + pg::Micros("ended_at") + ", " +
          pg::Micros("synced_at") +
          " FROM synced_session_recordings WHERE synced_session_id = $1"
          " ORDER BY seat_no, role, id",
      synced_session_id);
  std::vector<SyncedSessionRecording> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    SyncedSessionRecording s;
    s.id = r[0].as<int64_t>();
    s.synced_session_id = r[1].as<int64_t>();
    s.external_recording_id = r[2].as<int64_t>();
    s.seat_no = r[3].as<std::string>();
    s.role = r[4].as<std::string>();
    s.bucket = r[5].as<std::string>();
    s.object_key = r[6].as<std::string>();
    s.size_bytes = r[7].as<int64_t>();
    s.status = r[8].as<std::string>();
    s.started_at = pg::OptTime(r[9]);
    s.ended_at = pg::OptTime(r[10]);
    s.synced_at = pg::Time(r[11]);
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace orvella::repository
