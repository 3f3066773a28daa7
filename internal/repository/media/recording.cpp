/*
 * Runs the SQL behind session recordings and turns the rows into SessionRecording values.
 * Statements that return whole recordings share one column list under the table alias r, and one
 * scanner reads it by position, with flags for the two columns that only some callers get. A row
 * starts as 'recording' and ends as 'completed' or 'failed', and several lookups filter on that
 * status. Each call is a single statement on the Store's pool.
 */
#include "internal/repository/media/recording.h"

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The stored columns, then the candidate, then the seat number (NULL where not joined).
const std::string kRecordingColumns =
    "r.id, r.session_id, r.seat_id, r.role, r.stream_name, r.bucket, r.object_key, r.status,"
    " r.size_bytes, r.error_message, " +
    pg::Micros("r.started_at") + ", " + pg::Micros("r.ended_at") + ", r.exam_candidate_id";

// Reads by position, so the order must stay that of kRecordingColumns: a column put in the middle
// shifts every index after it. Index 13 exists only in rows of kSelectWithSeat, so with_seat_no
// must be false for other queries. The candidate is selected each time but kept only when
// with_candidate is set.
SessionRecording ScanRecording(const pg::Row& r, bool with_candidate, bool with_seat_no) {
  SessionRecording v;
  v.id = r[0].as<int64_t>();
  v.session_id = r[1].as<int64_t>();
  v.seat_id = pg::Int(r[2]);
  v.role = r[3].as<std::string>();
  v.stream_name = r[4].as<std::string>();
  v.bucket = r[5].as<std::string>();
  v.object_key = r[6].as<std::string>();
  v.status = r[7].as<std::string>();
  v.size_bytes = r[8].as<int64_t>();
  v.error_message = r[9].as<std::string>();
  v.started_at = pg::Time(r[10]);
  v.ended_at = pg::OptTime(r[11]);
  if (with_candidate) v.exam_candidate_id = pg::OptInt(r[12]);
  if (with_seat_no) v.seat_no = pg::Text(r[13]);
  return v;
}

// Never fills the candidate, so an empty exam_candidate_id in a list doesn't mean that the row has
// none.
std::vector<SessionRecording> ScanRecordings(const pg::Result& rows, bool with_seat_no) {
  std::vector<SessionRecording> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(ScanRecording(r, false, with_seat_no));
  return out;
}

// Must stand after kRecordingColumns: it is built from that string at start-up, and strings of one
// file are initialized in order. The LEFT JOIN keeps rows without a seat.
const std::string kSelectWithSeat = "SELECT " + kRecordingColumns +
                                    ", s.seat_no FROM session_recordings r"
                                    " LEFT JOIN seats s ON s.id = r.seat_id";

}  // namespace

SessionRecording CreateSessionRecordingBound(Store& store, int64_t session_id, int64_t seat_id,
                                             const std::string& role,
                                             const std::string& stream_name,
                                             const std::string& bucket,
                                             const std::string& object_key,
                                             std::optional<int64_t> exam_candidate_id) {
  if (exam_candidate_id && *exam_candidate_id == 0) exam_candidate_id.reset();
  // The alias r on the INSERT lets RETURNING use the r. prefixes of the shared column list.
  // started_at is left to the table and comes back with the new ID.
  pg::Result rows = store.pool.Query(
      "INSERT INTO session_recordings AS r"
      " (session_id, seat_id, role, stream_name, bucket, object_key, status, exam_candidate_id)"
      " VALUES ($1, $2, $3, $4, $5, $6, 'recording', $7) RETURNING " +
          kRecordingColumns,
      session_id, pg::NullIfZero(seat_id), role, stream_name, bucket, object_key,
      exam_candidate_id);
  return ScanRecording(rows.at(0), true, false);
}

SessionRecording CreateTeacherScreenRecording(Store& store, int64_t session_id,
                                              const std::string& stream_name,
                                              const std::string& bucket,
                                              const std::string& object_key) {
  pg::Result rows = store.pool.Query(
      "INSERT INTO session_recordings AS r"
      " (session_id, seat_id, role, stream_name, bucket, object_key, status)"
      " VALUES ($1, NULL, $2, $3, $4, $5, 'recording') RETURNING " +
          kRecordingColumns,
      session_id, std::string(kTeacherScreenRole), stream_name, bucket, object_key);
  return ScanRecording(rows.at(0), false, false);
}

void CompleteSessionRecording(Store& store, int64_t id, int64_t size_bytes) {
  // Exec gives the number of rows changed. The row is matched by ID alone, whatever its status, so
  // a repeated call succeeds and moves ended_at, the time that retention compares with its cutoff.
  if (store.pool.Exec("UPDATE session_recordings SET status = 'completed', size_bytes = $2,"
                      " ended_at = now() WHERE id = $1",
                      id, size_bytes) == 0) {
    throw NotFound();
  }
}

void FailSessionRecording(Store& store, int64_t id, const std::string& error_message) {
  if (store.pool.Exec("UPDATE session_recordings SET status = 'failed', error_message = $2,"
                      " ended_at = now() WHERE id = $1",
                      id, error_message) == 0) {
    throw NotFound();
  }
}

// Takes open rows of every session, so it must run before this process starts recording, or its
// own live rows would be failed too. The rows come back in no set order.
std::vector<SessionRecording> FailOpenSessionRecordings(Store& store,
                                                        const std::string& error_message) {
  return ScanRecordings(
      store.pool.Query("UPDATE session_recordings AS r SET status = 'failed', error_message = $1,"
                       " ended_at = now() WHERE r.status = 'recording' RETURNING " +
                           kRecordingColumns,
                       error_message),
      false);
}

// More than one row can be open; once the newest has ended, the next older open one is found.
std::optional<SessionRecording> ActiveTeacherScreenRecording(Store& store, int64_t session_id) {
  pg::Result rows =
      store.pool.Query("SELECT " + kRecordingColumns +
                           " FROM session_recordings r WHERE r.session_id = $1 AND r.role = $2"
                           " AND r.status = 'recording' ORDER BY r.id DESC LIMIT 1",
                       session_id, std::string(kTeacherScreenRole));
  if (rows.empty()) return std::nullopt;
  return ScanRecording(rows[0], false, false);
}

// A completed row counts too, so a seat and role reads as free only while it has no recordings or
// just failed ones. SELECT EXISTS yields a row in either case, so [0] needs no empty check.
bool HasOpenSessionRecordingForSeatRole(Store& store, int64_t session_id, int64_t seat_id,
                                        const std::string& role) {
  return store.pool
      .QueryRow(
          "SELECT EXISTS (SELECT 1 FROM session_recordings WHERE session_id = $1"
          " AND seat_id = $2 AND role = $3 AND status IN ('recording', 'completed'))",
          session_id, seat_id, role)[0]
      .as<bool>();
}

std::optional<SessionRecording> GetCompletedSessionRecordingForSeatRole(Store& store,
                                                                        int64_t session_id,
                                                                        int64_t seat_id,
                                                                        const std::string& role) {
  // The one lookup here that fills the candidate; the seat number stays empty.
  pg::Result rows = store.pool.Query(
      "SELECT " + kRecordingColumns +
          " FROM session_recordings r WHERE r.session_id = $1 AND r.seat_id = $2 AND r.role = $3"
          " AND r.status = 'completed' ORDER BY r.id DESC LIMIT 1",
      session_id, seat_id, role);
  if (rows.empty()) return std::nullopt;
  return ScanRecording(rows[0], true, false);
}

std::set<std::pair<int64_t, std::string>> OpenSessionRecordingSeatRoles(Store& store,
                                                                        int64_t session_id) {
  std::set<std::pair<int64_t, std::string>> out;
  // DISTINCT folds several recordings of one seat and role into one pair. The NULL filter keeps
  // out teacher screens, which have no seat ID to put in a pair.
  for (const auto& r : store.pool.Query(
           "SELECT DISTINCT seat_id, role FROM session_recordings WHERE session_id = $1"
           " AND seat_id IS NOT NULL AND status IN ('recording', 'completed')",
           session_id)) {
    out.emplace(r[0].as<int64_t>(), r[1].as<std::string>());
  }
  return out;
}

std::vector<SessionRecording> ListSessionRecordings(Store& store, int64_t session_id) {
  // false sorts before true, so rows with a seat come first. Seat numbers compare as text: "02"
  // comes before "10", but "100" would come before "11".
  return ScanRecordings(
      store.pool.Query(kSelectWithSeat +
                           " WHERE r.session_id = $1"
                           " ORDER BY (r.seat_id IS NULL), s.seat_no::text, r.role, r.id",
                       session_id),
      true);
}

SessionRecording GetSessionRecording(Store& store, int64_t id) {
  pg::Result rows = store.pool.Query(kSelectWithSeat + " WHERE r.id = $1", id);
  if (rows.empty()) throw NotFound();
  return ScanRecording(rows[0], false, true);
}

void DeleteSessionRecording(Store& store, int64_t id) {
  if (store.pool.Exec("DELETE FROM session_recordings WHERE id = $1", id) == 0) throw NotFound();
}

std::vector<SessionRecording> ListExpiredSessionRecordings(
    Store& store, std::chrono::system_clock::time_point cutoff) {
  // The cutoff is sent as whole microseconds since 1970 and added to the epoch in SQL, so no time
  // zone or date format comes into play.
  const int64_t micros =
      std::chrono::duration_cast<std::chrono::microseconds>(cutoff.time_since_epoch()).count();
  // A repeated call gives the same batch until its rows are deleted, so the caller must delete
  // them to reach the next. A row that ended exactly at the cutoff isn't listed.
  return ScanRecordings(
      store.pool.Query(
          "SELECT " + kRecordingColumns +
              " FROM session_recordings r WHERE r.status = 'completed'"
              " AND r.ended_at IS NOT NULL"
              " AND r.ended_at < 'epoch'::timestamptz + $1::bigint * interval '1 microsecond'"
              " ORDER BY r.id LIMIT $2",
          micros, kExpiredRecordingBatch),
      false);
}

}  // namespace orvella::repository
