/*
 * Keeps two per-session seat lists in PostgreSQL and answers what the upload policy asks about
 * them. Both replace functions delete the session's rows and then insert the new list with one
 * statement built from text arrays, inside one transaction, so a failure between the two cannot
 * lose the old list. The priority seats can also be read in two halves: the first sends a joined
 * statement and hands back a handle, the second takes the result from that handle later. Seat
 * numbers go in and come out as text without trimming.
 */
#include "internal/repository/submissions/session_seat_flag.h"

#include "internal/repository/submissions/upload_task.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

std::map<std::string, SessionSeatFlagEntry> ListSessionSeatFlags(Store& store, int64_t session_id) {
  pg::Result rows = store.pool.Query(
      "SELECT seat_no, COALESCE(reason, '') FROM session_seat_flags"
      " WHERE session_id = $1 AND flagged",
      session_id);
  std::map<std::string, SessionSeatFlagEntry> out;
  // The query has already filtered on `flagged`, so true is written as a constant; a seat missing
  // from the map is not flagged. The map sorts its keys itself, so the query needs no ORDER BY.
  for (const auto& r : rows) out[r[0].as<std::string>()] = {true, r[1].as<std::string>()};
  return out;
}

void ReplaceSessionSeatFlags(Store& store, int64_t session_id,
                             const std::map<std::string, SessionSeatFlagEntry>& flags,
                             std::optional<int64_t> user_id) {
  std::vector<std::string> seats;
  std::vector<std::string> reasons;
  // The two vectors grow in step, because unnest pairs them by position: {"07": watch, "09":
  // unflagged, "7": ""} gives seats 07, 7 and reasons "watch", "". Pushing to one without the
  // other would shift reasons onto the wrong seats.
  for (const auto& [seat, entry] : flags) {
    if (!entry.flagged) continue;
    seats.push_back(seat);
    reasons.push_back(entry.reason);
  }
  const std::optional<int64_t> user = user_id && *user_id > 0 ? user_id : std::nullopt;
  store.pool.WithTx([&](pg::Work& tx) {
    pg::Exec(tx, "DELETE FROM session_seat_flags WHERE session_id = $1", session_id);
    // Leaving here ends the transaction body normally, so the delete stands: an empty list, or one
    // with unflagged entries alone, clears the session.
    if (seats.empty()) return;
    pg::Exec(tx,
             "INSERT INTO session_seat_flags (session_id, seat_no, flagged, reason, updated_by,"
             " updated_at)"
             " SELECT $1, x.seat, true, x.reason, $4, now()"
             " FROM unnest($2::text[], $3::text[]) AS x(seat, reason)",
             session_id, pg::ArrayLiteral(seats), pg::ArrayLiteral(reasons), user);
  });
}

std::vector<std::string> ListSessionUploadPrioritySeats(Store& store, int64_t session_id) {
  // COLLATE "C" compares bytes whatever the database's locale, so among equal positions "10" comes
  // before "9"; the ID settles what is left.
  pg::Result rows = store.pool.Query(
      "SELECT seat_no FROM session_upload_priority_seats WHERE session_id = $1"
      " ORDER BY sort_order, seat_no COLLATE \"C\", id",
      session_id);
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(r[0].as<std::string>());
  return out;
}

// The header just declares this type, so callers carry the handle without seeing the pending
// result inside it.
struct SentRunningPrioritySeats {
  pg::Pending rows;
};

std::shared_ptr<SentRunningPrioritySeats> SendRunningSessionPrioritySeats(
    Store& store, std::string_view device_id) {
  // One row with no seat when the session has none; no row without a running session.
  return std::make_shared<SentRunningPrioritySeats>(SentRunningPrioritySeats{store.pool.SendJoined(
      "WITH pick AS (SELECT sd.session_id FROM session_devices sd"
      " JOIN sessions s0 ON s0.id = sd.session_id"
      " WHERE sd.device_id = $1 AND s0.status = 'running' ORDER BY sd.session_id DESC LIMIT 1)"
      " SELECT pick.session_id, p.seat_no FROM pick"
      " LEFT JOIN session_upload_priority_seats p ON p.session_id = pick.session_id"
      " ORDER BY p.sort_order, p.seat_no COLLATE \"C\", p.id",
      std::string(device_id))});
}

std::optional<RunningPrioritySeats> ReadRunningSessionPrioritySeats(
    SentRunningPrioritySeats& sent) {
  pg::Result rows = sent.rows.Get();
  // No row means no running session. A running session without priority seats still yields a row,
  // from the LEFT JOIN, and so returns its ID with an empty list.
  if (rows.empty()) return std::nullopt;
  RunningPrioritySeats out;
  // `pick` holds at most one session, so the first row's ID is that of all rows.
  out.session_id = rows[0][0].as<int64_t>();
  for (const auto& r : rows) {
    if (!r[1].is_null()) out.seats.push_back(r[1].as<std::string>());
  }
  return out;
}

void ReplaceSessionUploadPrioritySeats(Store& store, int64_t session_id,
                                       const std::vector<std::string>& seat_nos, int64_t user_id) {
  store.pool.WithTx([&](pg::Work& tx) {
    pg::Exec(tx, "DELETE FROM session_upload_priority_seats WHERE session_id = $1", session_id);
    if (seat_nos.empty()) return;
    // WITH ORDINALITY counts from 1, hence pos - 1, and the empty entries are filtered after the
    // numbering: {"05", "", "02"} stores 05 at 0 and 02 at 2.
    pg::Exec(tx,
             "INSERT INTO session_upload_priority_seats (session_id, seat_no, sort_order, set_by)"
             " SELECT $1, x.seat, x.pos - 1, $3"
             " FROM unnest($2::text[]) WITH ORDINALITY AS x(seat, pos) WHERE x.seat <> ''"
             " ORDER BY x.pos",
             session_id, pg::ArrayLiteral(seat_nos), pg::NullIfZero(user_id > 0 ? user_id : 0));
  });
}

std::string GetSessionDeviceSeatNo(Store& store, int64_t session_id, std::string_view device_id) {
  pg::Result rows = store.pool.Query(
      "SELECT seat_no FROM session_devices WHERE session_id = $1 AND device_id = $2"
      " ORDER BY id LIMIT 1",
      session_id, device_id);
  if (rows.empty()) throw NotFound();
  return rows[0][0].as<std::string>();
}

bool HasPendingUploadsFromPrioritySeats(Store& store, int64_t session_id,
                                        const std::vector<std::string>& seat_nos) {
  if (seat_nos.empty()) return false;
  // The lifetime is a constant of the program, so it is put into the text once and the parameters
  // stay session and seats. The inner join drops tasks of terminals without a row in the session.
  static const std::string kSql =
      "SELECT EXISTS (SELECT 1 FROM upload_tasks t JOIN session_devices sd"
      "  ON sd.session_id = t.session_id AND sd.device_id = t.device_id"
      " WHERE t.session_id = $1 AND t.status IN ('pending', 'uploading')"
      "  AND t.created_at > now() - make_interval(mins => " +
      std::to_string(kUploadTaskURLLifetime.count()) +
      ")"
      "  AND sd.seat_no = ANY($2::text[]))";
  // EXISTS yields one row in every case, so reading column 0 needs no check for an empty result.
  return store.pool.QueryRow(kSql, session_id, pg::ArrayLiteral(seat_nos))[0].as<bool>();
}

TolerantStatement DetachUploadPrioritySetters() {
  return {"UPDATE session_upload_priority_seats SET set_by = NULL WHERE set_by IS NOT NULL", ""};
}

}  // namespace orvella::repository
