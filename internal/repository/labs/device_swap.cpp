/*
 * Binds terminals to seats in transactions that lock seats before they change a terminal's row.
 * LockSeats sets the lock order, Bind does the displacing and the serial updates, and BindOrFail
 * gives database errors one exception type. RegisterDeviceAtSeat puts the registration's upsert in
 * front of the same binding, while EnableDevice brings back one terminal and decides whether it
 * may keep its seat.
 */
#include "internal/repository/labs/device_swap.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <vector>

#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// Locks the seat and the previous seat (when given) in the order of their IDs; throws
// BindSeatFailed when the seat itself no longer exists.
void LockSeats(pg::Tx& tx, int64_t seat_id, std::optional<int64_t> previous) {
  std::vector<std::string> ids{std::to_string(seat_id)};
  // A previous seat that is absent, not above 0 or the same as the target adds nothing to lock.
  if (previous && *previous > 0 && *previous != seat_id) ids.push_back(std::to_string(*previous));
  // Sorting by ID makes the lock order independent of the direction of the move: going from seat 4
  // to 9 and from 9 to 4 both lock 4 first, so the two moves can't deadlock on these rows.
  pg::Result rows = pg::Exec(tx,
                             "SELECT id FROM seats WHERE id = ANY($1::bigint[])"
                             " ORDER BY id FOR UPDATE",
                             pg::ArrayLiteral(ids));
  // Only the target seat has to exist; a previous seat that is gone is passed over.
  for (const auto& r : rows) {
    if (r[0].as<int64_t>() == seat_id) return;
  }
  throw BindSeatFailed("seat not found");
}

// Returns the device IDs displaced from the seat.
std::vector<std::string> Bind(pg::Tx& tx, std::string_view device_id, std::string_view serial,
                              const Seat& seat, std::optional<int64_t> previous_seat_id) {
  const std::string id = text::TrimSpace(device_id);
  if (seat.id <= 0 || id.empty()) throw BindSeatFailed("invalid seat binding");
  // Under RegisterDeviceAtSeat the transaction already holds these locks, so taking them again
  // doesn't wait.
  LockSeats(tx, seat.id, previous_seat_id);
  // The device ID condition spares the terminal itself, which may already be on this seat, as it
  // is after the upsert of RegisterDeviceAtSeat. Disabled terminals are not matched and keep their
  // seat.
  pg::Result displaced =
      pg::Exec(tx,
               "UPDATE client_devices SET status = 'displaced', seat_id = NULL"
               " WHERE seat_id = $1 AND status = 'active' AND device_id <> $2 RETURNING device_id",
               seat.id, device_id);
  pg::Exec(tx,
           "UPDATE client_devices SET seat_id = $2, status = 'active', last_seen_at = now()"
           " WHERE device_id = $1",
           device_id, seat.id);
  std::string sn = text::TrimSpace(serial);
  if (sn.empty()) sn = text::TrimSpace(seat.device_sn);
  pg::Exec(tx, "UPDATE seats SET device_sn = $2, updated_at = now() WHERE id = $1", seat.id, sn);
  // The same condition as in LockSeats, so the seat cleared here is one that was locked. Without
  // the last part, binding again to the same seat would erase the serial just written.
  if (previous_seat_id && *previous_seat_id > 0 && *previous_seat_id != seat.id) {
    pg::Exec(tx, "UPDATE seats SET device_sn = '', updated_at = now() WHERE id = $1",
             *previous_seat_id);
  }
  std::vector<std::string> out;
  out.reserve(displaced.size());
  for (const auto& r : displaced) out.push_back(r[0].as<std::string>());
  return out;
}

// Bind, with a database failure reported as BindSeatFailed (the cause nested).
std::vector<std::string> BindOrFail(pg::Tx& tx, std::string_view device_id, std::string_view serial,
                                    const Seat& seat, std::optional<int64_t> previous_seat_id) {
  // The narrower handler has to come first, since BindSeatFailed is itself a std::exception:
  // otherwise "seat not found" would be wrapped again as "bind seat: seat not found".
  try {
    return Bind(tx, device_id, serial, seat, previous_seat_id);
  } catch (const BindSeatFailed&) {
    throw;
  } catch (const std::exception& e) {
    std::throw_with_nested(BindSeatFailed(std::string("bind seat: ") + e.what()));
  }
}

}  // namespace

// The list of displaced terminals is dropped in both overloads. Here the caller owns the
// transaction and must let a failure roll it back.
void BindDeviceToExistingSeat(pg::Tx& tx, std::string_view device_id, std::string_view serial,
                              const Seat& seat, std::optional<int64_t> previous_seat_id) {
  BindOrFail(tx, device_id, serial, seat, previous_seat_id);
}

void BindDeviceToExistingSeat(Store& store, std::string_view device_id, std::string_view serial,
                              const Seat& seat, std::optional<int64_t> previous_seat_id) {
  store.pool.WithTx(
      [&](pg::Work& tx) { BindOrFail(tx, device_id, serial, seat, previous_seat_id); });
}

// The seat is taken from `seat`; `reg.seat_id` is not read. The upsert has to precede the binding,
// because Bind only updates the terminal's row and would find none for a new device ID. A seat
// without an ID above 0 skips the early lock and is refused by Bind, which undoes the upsert.
std::vector<std::string> RegisterDeviceAtSeat(Store& store, const DeviceRegistration& reg,
                                              const Seat& seat,
                                              std::optional<int64_t> previous_seat_id) {
  std::vector<std::string> displaced;
  store.pool.WithTx([&](pg::Work& tx) {
    displaced.clear();  // a retried transaction starts again
    // The seats first, so every binding of this seat waits for this one.
    if (seat.id > 0) {
      try {
        LockSeats(tx, seat.id, previous_seat_id);
      } catch (const BindSeatFailed&) {
        throw;
      } catch (const std::exception& e) {
        std::throw_with_nested(BindSeatFailed(std::string("lock seat: ") + e.what()));
      }
    }
    // Then the terminal's row (seats before terminals, as EnableDevice takes them).
    LockDeviceForRegistration(tx, reg.device_id);
    pg::Exec(tx,
             "INSERT INTO client_devices AS c (device_id, device_sn, device_name, platform,"
             "   app_version, seat_id, token_hash, status, last_seen_at)"
             " VALUES ($1, $2, $3, $4, $5, $6, $7, 'active', now())"
             " ON CONFLICT (device_id) DO UPDATE SET device_sn = EXCLUDED.device_sn,"
             "   device_name = EXCLUDED.device_name, platform = EXCLUDED.platform,"
             "   token_hash = EXCLUDED.token_hash, app_version = EXCLUDED.app_version,"
             "   status = 'active', last_seen_at = now(),"
             "   seat_id = COALESCE(EXCLUDED.seat_id, c.seat_id)",
             reg.device_id, reg.device_sn, reg.device_name, reg.platform, reg.app_version,
             pg::NullIfZero(seat.id), reg.token_hash);
    displaced = BindOrFail(tx, reg.device_id, reg.device_sn, seat, previous_seat_id);
  });
  return displaced;
}

void EnableDevice(Store& store, int64_t id) {
  store.pool.WithTx([&](pg::Work& tx) {
    // Read without a lock, just to learn which seat to lock: locking the terminal first would
    // reverse the order the registrations use and could deadlock with them.
    pg::Result cur = pg::Exec(tx, "SELECT seat_id FROM client_devices WHERE id = $1", id);
    if (cur.empty()) throw NotFound();
    if (std::optional<int64_t> seat = pg::OptInt(cur[0][0])) {
      // Ordered with the registrations at this seat.
      pg::Exec(tx, "SELECT id FROM seats WHERE id = $1 FOR UPDATE", *seat);
    }
    // Checks the seat's occupant while writing: if terminal 5 is enabled and terminal 8 is active
    // on the same seat, 5 becomes active with a NULL seat. For a terminal without a seat the
    // comparison with NULL matches nothing, and the seat stays NULL.
    pg::Result done = pg::Exec(
        tx,
        "UPDATE client_devices d SET status = 'active',"
        " seat_id = CASE WHEN EXISTS (SELECT 1 FROM client_devices o WHERE o.seat_id = d.seat_id"
        "   AND o.status = 'active' AND o.id <> d.id) THEN NULL ELSE d.seat_id END"
        " WHERE d.id = $1",
        id);
    // The row can have been deleted since the first read, which took no lock on it.
    if (done.affected_rows() == 0) throw NotFound();
  });
}

}  // namespace orvella::repository
