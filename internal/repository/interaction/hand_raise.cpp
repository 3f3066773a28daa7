/*
 * Stores and reads hand raises and flowers as rows of session_interactions, which is the only
 * state the functions share. Whole rows come back through one column list and ScanInteraction,
 * while the counting functions let the database aggregate and read plain numbers. A hand raise
 * starts in CreateHandRaise and leaves "raised" through CancelHandRaise or ResolveHandRaise, whose
 * updates match only rows that are still raised. The time written by a cancel is what
 * HandRaiseCooldownRemaining later measures from.
 */
#include "internal/repository/interaction/hand_raise.h"

#include <string>

#include "platform/pg/errors.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The ten columns of a row, in the record's order.
const std::string kInteractionColumns =
    "id, session_id, seat_no, device_id, kind, status, COALESCE(payload::text, ''),"
    " actor_user_id, " +
    pg::Micros("created_at") + ", " + pg::Micros("updated_at");

// Reads by position, so each index must match kInteractionColumns; a column added or moved there
// has to be added or moved here too. The actor is the one field read as optional, and a NULL
// payload has already become '' in the query.
SessionInteraction ScanInteraction(const pg::Row& r) {
  SessionInteraction v;
  v.id = pg::Int(r[0]);
  v.session_id = pg::Int(r[1]);
  v.seat_no = pg::Text(r[2]);
  v.device_id = pg::Text(r[3]);
  v.kind = pg::Text(r[4]);
  v.status = pg::Text(r[5]);
  v.payload = pg::Text(r[6]);
  v.actor_user_id = pg::OptInt(r[7]);
  v.created_at = pg::Time(r[8]);
  v.updated_at = pg::Time(r[9]);
  return v;
}

// A flower row's delta as a 64-bit integer; a row without one counts 0.
const std::string kFlowerDelta =
    "CASE WHEN kind = 'flower' THEN COALESCE((payload->>'delta')::bigint, 0) ELSE 0 END";

}  // namespace

std::map<std::string, SeatInteractionStats> InteractionStatsBySeat(Store& store,
                                                                   int64_t session_id) {
  // PostgreSQL sums bigint values as numeric, so the sum is cast back to bigint to be read as
  // int64_t. Seat "03" with flowers of 2 and 3 and no hand raises gives the row ("03", 0, 0, 5).
  pg::Result rows = store.pool.Query(
      "SELECT seat_no,"
      " count(*) FILTER (WHERE kind = 'hand_raise'),"
      " count(*) FILTER (WHERE kind = 'hand_raise' AND status = 'handled'),"
      " COALESCE(sum(" +
          kFlowerDelta +
          "), 0)::bigint"
          " FROM session_interactions WHERE session_id = $1 GROUP BY seat_no",
      session_id);
  std::map<std::string, SeatInteractionStats> out;
  for (const auto& r : rows) {
    SeatInteractionStats& s = out[r[0].as<std::string>()];
    s.hand_raise_count = r[1].as<int64_t>();
    s.hand_raise_handled_count = r[2].as<int64_t>();
    s.flower_count = r[3].as<int64_t>();
  }
  return out;
}

SessionInteractionCounts SessionInteractionTotals(Store& store, int64_t session_id) {
  // An aggregate without GROUP BY yields one row even when nothing matches, so QueryRow has a row
  // to read for an empty session. The sum would be NULL there, which COALESCE turns into 0.
  pg::Row r = store.pool.QueryRow(
      "SELECT count(*) FILTER (WHERE kind = 'hand_raise'),"
      " count(*) FILTER (WHERE kind = 'hand_raise' AND status = 'handled'),"
      " COALESCE(sum(" +
          kFlowerDelta +
          "), 0)::bigint,"
          " count(DISTINCT seat_no) FILTER (WHERE kind = 'flower')"
          " FROM session_interactions WHERE session_id = $1",
      session_id);
  SessionInteractionCounts out;
  out.hand_raises = r[0].as<int64_t>();
  out.hand_raises_handled = r[1].as<int64_t>();
  out.flowers = r[2].as<int64_t>();
  out.seats_with_flowers = r[3].as<int64_t>();
  return out;
}

std::optional<SessionInteraction> GetActiveHandRaise(Store& store, int64_t session_id,
                                                     const std::string& device_id) {
  pg::Result rows = store.pool.Query(
      "SELECT " + kInteractionColumns +
          " FROM session_interactions WHERE session_id = $1 AND device_id = $2"
          " AND kind = 'hand_raise' AND status = 'raised' ORDER BY id DESC LIMIT 1",
      session_id, device_id);
  if (rows.empty()) return std::nullopt;
  return ScanInteraction(rows[0]);
}

std::chrono::microseconds HandRaiseCooldownRemaining(Store& store, int64_t session_id,
                                                     const std::string& device_id,
                                                     std::chrono::system_clock::time_point now) {
  // Only cancelled rows are looked at, so a handled or ignored hand starts no cooldown.
  // CancelHandRaise sets updated_at, which makes it the cancel time; anything else that touches a
  // cancelled row's updated_at moves the cooldown.
  pg::Result rows = store.pool.Query(
      "SELECT " + pg::Micros("updated_at") +
          " FROM session_interactions WHERE session_id = $1 AND device_id = $2"
          " AND kind = 'hand_raise' AND status = 'cancelled' ORDER BY updated_at DESC LIMIT 1",
      session_id, device_id);
  if (rows.empty()) return std::chrono::microseconds{0};
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::microseconds>(now - pg::Time(rows[0][0]));
  // Works in microseconds to keep the fraction: 4.5 s after the cancel leaves 10.5 s, and 20 s
  // after it gives -5 s, which is returned as zero.
  const auto left = std::chrono::microseconds(kHandRaiseCooldown) - elapsed;
  return left.count() > 0 ? left : std::chrono::microseconds{0};
}

// Runs up to three separate statements, so both checks can be out of date by the time of the
// insert. They give the usual refusals their text; the unique index decides between simultaneous
// raises.
SessionInteraction CreateHandRaise(Store& store, int64_t session_id, const std::string& seat_no,
                                   const std::string& device_id) {
  if (GetActiveHandRaise(store, session_id, device_id)) throw HandRaiseRefused("already raised");
  const auto left = HandRaiseCooldownRemaining(store, session_id, device_id);
  if (left.count() > 0) {
    // The cast drops the fraction and the added one makes up for it, so the wait shown is never 0:
    // 10.5 s left gives 11, and 0.2 s left gives 1.
    const int64_t wait = std::chrono::duration_cast<std::chrono::seconds>(left).count() + 1;
    throw HandRaiseCooldown(wait);
  }
  try {
    return ScanInteraction(store.pool.QueryRow(
        "INSERT INTO session_interactions (session_id, seat_no, device_id, kind, status)"
        " VALUES ($1, $2, $3, 'hand_raise', 'raised') RETURNING " +
            kInteractionColumns,
        session_id, seat_no, device_id));
  } catch (const std::exception& e) {
    // A simultaneous raise of the same terminal took the one raised place first.
    if (pg::IsUniqueViolation(e)) throw HandRaiseRefused("already raised");
    // Any other database failure goes on to the caller unchanged instead of being reported as a
    // refusal.
    throw;
  }
}

SessionInteraction CancelHandRaise(Store& store, int64_t session_id, const std::string& device_id) {
  // Test and change are one statement, so a cancel and a resolve of the same hand cannot both
  // succeed: the later one no longer finds it raised.
  pg::Result rows = store.pool.Query(
      "UPDATE session_interactions SET status = 'cancelled', updated_at = now()"
      " WHERE session_id = $1 AND device_id = $2 AND kind = 'hand_raise' AND status = 'raised'"
      " RETURNING " +
          kInteractionColumns,
      session_id, device_id);
  if (rows.empty()) throw HandRaiseRefused("not raised");
  return ScanInteraction(rows[0]);
}

SessionInteraction ResolveHandRaise(Store& store, int64_t session_id, int64_t interaction_id,
                                    const std::string& status, std::optional<int64_t> actor) {
  // Checked before the database is touched, so this path can neither put a row back to "raised"
  // nor mark it "cancelled", which would start a cooldown.
  if (status != kHandRaiseHandled && status != kHandRaiseIgnored) {
    throw HandRaiseRefused("invalid status");
  }
  pg::Result rows = store.pool.Query(
      "UPDATE session_interactions SET status = $3, actor_user_id = $4, updated_at = now()"
      " WHERE id = $2 AND session_id = $1 AND kind = 'hand_raise' AND status = 'raised'"
      " RETURNING " +
          kInteractionColumns,
      session_id, interaction_id, status, actor);
  // An unknown id, a row of another session, a flower row and a hand already cancelled or resolved
  // all end here alike.
  if (rows.empty()) throw NotFound();
  return ScanInteraction(rows[0]);
}

std::vector<SessionInteraction> ListPendingHandRaises(Store& store, int64_t session_id) {
  // The id breaks ties between equal creation times, which keeps the order stable from call to
  // call.
  pg::Result rows = store.pool.Query(
      "SELECT " + kInteractionColumns +
          " FROM session_interactions WHERE session_id = $1 AND kind = 'hand_raise'"
          " AND status = 'raised' ORDER BY created_at, id",
      session_id);
  std::vector<SessionInteraction> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(ScanInteraction(r));
  return out;
}

SessionInteraction AwardFlower(Store& store, int64_t session_id, const std::string& seat_no,
                               const std::string& device_id, int64_t delta,
                               const std::string& comment, std::optional<int64_t> actor) {
  // A delta of 0 or -4 is stored as 1, so no award made here leaves a seat's total unchanged or
  // lowers it.
  if (delta < 1) delta = 1;
  // jsonb_build_object accepts arguments of any type, so the casts tell PostgreSQL what the
  // parameters are. They also store the delta as a JSON number, which the sums read back as
  // bigint.
  return ScanInteraction(store.pool.QueryRow(
      "INSERT INTO session_interactions (session_id, seat_no, device_id, kind, status, payload,"
      " actor_user_id) VALUES ($1, $2, $3, 'flower', 'awarded',"
      " jsonb_build_object('comment', $4::text, 'delta', $5::bigint), $6)"
      " RETURNING " +
          kInteractionColumns,
      session_id, seat_no, device_id, comment, delta, actor));
}

int64_t FlowerCountForSeat(Store& store, int64_t session_id, const std::string& seat_no) {
  return store.pool
      .QueryRow(
          "SELECT COALESCE(sum((payload->>'delta')::bigint), 0)::bigint"
          " FROM session_interactions WHERE session_id = $1 AND seat_no = $2"
          " AND kind = 'flower'",
          session_id, seat_no)[0]
      .as<int64_t>();
}

std::vector<FlowerSeatSummary> ListFlowerSummaries(Store& store, int64_t session_id) {
  // A seat may have flowers from several terminals, and max picks one of them: "dev-a" and "dev-b"
  // give "dev-b". The "C" collation compares bytes, so neither this choice nor the seat order
  // depends on the database's locale. Seats sort as text, "10" before "9".
  pg::Result rows = store.pool.Query(
      "SELECT seat_no, max(device_id COLLATE \"C\"),"
      " COALESCE(sum((payload->>'delta')::bigint), 0)::bigint"
      " FROM session_interactions WHERE session_id = $1 AND kind = 'flower'"
      " GROUP BY seat_no ORDER BY seat_no COLLATE \"C\"",
      session_id);
  std::vector<FlowerSeatSummary> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    out.push_back(FlowerSeatSummary{pg::Text(r[0]), pg::Text(r[1]), pg::Int(r[2])});
  }
  return out;
}

}  // namespace orvella::repository
