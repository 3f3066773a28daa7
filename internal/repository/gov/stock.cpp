/*
 * Manages stock items and their movements, after-class rules, and reservations that hold stock.
 * On-hand quantity changes through recorded movements, while a reservation only holds some of it
 * and leaves the quantity alone. Creating a reservation does not compare its holds with the stock;
 * that happens on approval, under row locks on the items. Holds of a reservation whose end has
 * passed stop counting without any write, because the queries compare end_at with the current
 * time.
 */
#include <map>

#include "internal/repository/core/errors.h"
#include "internal/repository/gov/gov.h"
#include "platform/pg/errors.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// Holds that count: those of pending or approved reservations whose end has not passed. An
// ended reservation gives its stock back.
constexpr char kLiveHolds[] =
    "SELECT h.item_id, SUM(h.quantity) AS held FROM gov_reservation_holds h"
    " JOIN gov_reservations r ON r.id = h.reservation_id"
    " WHERE r.status IN ('pending', 'approved') AND r.end_at >= now() GROUP BY h.item_id";

// Blank text would fail the ::json cast, and "null" would store a JSON null where an object is
// expected, so both become an empty object. Other text passes unchanged and is parsed by the
// database.
std::string HazmatOrEmpty(std::string v) {
  if (v.find_first_not_of(" \t\r\n") == std::string::npos || v == "null") return "{}";
  return v;
}

}  // namespace

// Reports held beside quantity without subtracting it. An item with 10 on hand, a live pending
// hold of 3 and a live approved hold of 2 shows quantity 10 and held 5. The holds are summed in a
// subquery before the join, so each item stays one row, and an item without live holds gets 0.
std::vector<GovStockItem> ListGovStock(Store& store) {
  pg::Result r = store.pool.Query(
      std::string("SELECT s.id, s.name, s.kind, s.unit, s.quantity, s.alert_below,"
                  " s.hazmat_json::text, COALESCE(h.held, 0) FROM gov_stock_items s"
                  " LEFT JOIN (") +
      kLiveHolds + ") h ON h.item_id = s.id ORDER BY s.id DESC");
  std::vector<GovStockItem> out;
  out.reserve(r.size());
  for (const pg::Row& row : r) {
    out.push_back({.id = pg::Int(row[0]),
                   .name = pg::Text(row[1]),
                   .kind = pg::Text(row[2]),
                   .unit = pg::Text(row[3]),
                   .quantity = pg::Int(row[4]),
                   .alert_below = pg::Int(row[5]),
                   .hazmat_json = HazmatOrEmpty(pg::Text(row[6])),
                   .held = pg::Int(row[7])});
  }
  return out;
}

// An id of 0 means a new item; any other id must exist, or NotFound is thrown.
GovStockItem SaveGovStockItem(Store& store, GovStockItem item) {
  item.hazmat_json = HazmatOrEmpty(item.hazmat_json);
  if (item.id == 0) {
    item.id = pg::Int(store.pool.QueryRow(
        "INSERT INTO gov_stock_items (name, kind, unit, quantity, alert_below, hazmat_json)"
        " VALUES ($1, $2, $3, $4, $5, $6::json) RETURNING id",
        item.name, item.kind, item.unit, item.quantity, item.alert_below, item.hazmat_json)[0]);
    return item;
  }
  // The quantity is left out on purpose of this update, since MoveGovStock changes it together
  // with a movement record. The returned item therefore carries the caller's quantity, which may
  // differ from the stored one.
  if (store.pool.Exec("UPDATE gov_stock_items SET name = $2, kind = $3, unit = $4,"
                      " alert_below = $5, hazmat_json = $6::json, updated_at = now()"
                      " WHERE id = $1",
                      item.id, item.name, item.kind, item.unit, item.alert_below,
                      item.hazmat_json) == 0) {
    throw NotFound();
  }
  return item;
}

// Changes the on-hand quantity and records the movement in one transaction. Live holds are not
// considered here, so stock that is held can still be moved out.
void MoveGovStock(Store& store, int64_t item_id, const std::string& direction, int64_t quantity,
                  const std::string& note, std::optional<int64_t> user_id) {
  // The sign comes from the direction alone. A negative quantity would turn it round: "out" with
  // -5 would add 5.
  if (quantity <= 0) throw GovConflict();
  store.pool.WithTx([&](pg::Work& tx) {
    // The row lock makes a second movement of the same item wait, so it computes from the new
    // quantity and neither change is lost. ReviewGovReservation locks the same rows.
    pg::Result r =
        pg::Exec(tx, "SELECT quantity FROM gov_stock_items WHERE id = $1 FOR UPDATE", item_id);
    if (r.empty()) throw NotFound();
    const int64_t now = pg::Int(r[0][0]);
    // Every direction other than "out" adds. With 10 on hand, "out" 4 leaves 6, and "out" 12 gives
    // -2, which is refused below.
    const int64_t next = direction == "out" ? now - quantity : now + quantity;
    if (next < 0) throw GovConflict();
    // The movement row is selected from the updated row, so the update and its record are written
    // by the same statement.
    pg::Exec(tx,
             "WITH moved AS (UPDATE gov_stock_items SET quantity = $2, updated_at = now()"
             " WHERE id = $1 RETURNING id)"
             " INSERT INTO gov_stock_moves (item_id, direction, quantity, note, created_by)"
             " SELECT id, $3, $4, $5, $6 FROM moved",
             item_id, next, direction, quantity, note, user_id);
  });
}

std::vector<GovRule> ListGovRules(Store& store) {
  pg::Result r = store.pool.Query(
      "SELECT id, weekday, start_time, end_time, lab_name, enabled FROM gov_after_class_rules"
      " ORDER BY weekday, start_time, id");
  std::vector<GovRule> out;
  out.reserve(r.size());
  for (const pg::Row& row : r) {
    out.push_back({.id = pg::Int(row[0]),
                   .weekday = pg::Int(row[1]),
                   .start_time = pg::Text(row[2]),
                   .end_time = pg::Text(row[3]),
                   .lab_name = pg::Text(row[4]),
                   .enabled = pg::Bool(row[5])});
  }
  return out;
}

// A new rule is always enabled, whatever the argument says; the field is set as well so that the
// returned rule matches the stored row.
GovRule CreateGovRule(Store& store, GovRule r) {
  r.enabled = true;
  r.id = pg::Int(store.pool.QueryRow(
      "INSERT INTO gov_after_class_rules (weekday, start_time, end_time, lab_name, enabled)"
      " VALUES ($1, $2, $3, $4, TRUE) RETURNING id",
      r.weekday, r.start_time, r.end_time, r.lab_name)[0]);
  return r;
}

// One enabled rule that fits is enough. Both ends are inclusive, so a time equal to start_time or
// end_time is allowed, and a rule whose start is later than its end matches nothing. A rule with
// an empty lab_name applies to every lab. With no matching rule the answer is false.
bool AfterClassAllowed(Store& store, const std::string& lab_name, int weekday,
                       const std::string& time_of_day) {
  return pg::Bool(store.pool.QueryRow(
      "SELECT EXISTS (SELECT 1 FROM gov_after_class_rules WHERE enabled AND weekday = $1"
      " AND start_time <= $2 AND end_time >= $2 AND (lab_name = '' OR lab_name = $3))",
      static_cast<int64_t>(weekday), time_of_day, lab_name)[0]);
}

namespace {

// Positions follow the column order of ReservationSelect.
GovReservation ReservationFromRow(const pg::Row& row) {
  return {.id = pg::Int(row[0]),
          .title = pg::Text(row[1]),
          .lab_name = pg::Text(row[2]),
          .publication_id = pg::OptInt(row[3]),
          .start_at = pg::Time(row[4]),
          .end_at = pg::Time(row[5]),
          .status = pg::Text(row[6]),
          .reviewer_note = pg::Text(row[7]),
          .after_class = pg::Bool(row[8])};
}

// Both timestamps are selected through pg::Micros and read back with pg::Time, so the two sides
// must change together. Callers append their own WHERE or ORDER BY.
std::string ReservationSelect() {
  return "SELECT id, title, lab_name, publication_id, " + pg::Micros("start_at") + ", " +
         pg::Micros("end_at") + ", status, reviewer_note, after_class FROM gov_reservations";
}

}  // namespace

std::vector<GovReservation> ListGovReservations(Store& store) {
  pg::Result r = store.pool.Query(ReservationSelect() + " ORDER BY start_at DESC, id DESC");
  std::vector<GovReservation> out;
  out.reserve(r.size());
  for (const pg::Row& row : r) out.push_back(ReservationFromRow(row));
  return out;
}

// Stores the reservation with its holds and returns it with the generated id. Too large a hold is
// accepted at this point, since stock is compared only when the reservation is approved.
GovReservation CreateGovReservation(Store& store, const std::vector<GovHold>& holds,
                                    std::optional<int64_t> user_id, GovReservation r) {
  std::vector<int64_t> items;
  std::vector<int64_t> quantities;
  for (const GovHold& h : holds) {
    // Holds of zero or less are dropped, not refused. If none remain, unnest yields no rows and
    // the reservation is stored without holds.
    if (h.quantity <= 0) continue;
    items.push_back(h.item_id);
    quantities.push_back(h.quantity);
  }
  // The SQL adds this count to the epoch as microseconds, so the value must be in that unit
  // whatever the clock's own resolution is.
  const auto micros = [](GovReservation::TimePoint t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  };
  // The reservation and its holds in one statement, hence one transaction.
  constexpr char kInsert[] =
      "WITH ins AS (INSERT INTO gov_reservations (title, lab_name, publication_id, start_at,"
      " end_at, after_class, created_by) VALUES ($1, $2, $3,"
      " 'epoch'::timestamptz + $4 * interval '1 microsecond',"
      " 'epoch'::timestamptz + $5 * interval '1 microsecond', $6, $7) RETURNING id, status),"
      " h AS (INSERT INTO gov_reservation_holds (reservation_id, item_id, quantity)"
      " SELECT ins.id, x.item_id, x.quantity FROM ins,"
      " unnest($8::bigint[], $9::bigint[]) WITH ORDINALITY AS x(item_id, quantity, n)"
      " ORDER BY x.n)"
      " SELECT id, status FROM ins";
  // Calling the lambda at once lets row be const while the insert still sits inside a try block.
  const pg::Row row = [&] {
    try {
      return store.pool.QueryRow(kInsert, r.title, r.lab_name, r.publication_id, micros(r.start_at),
                                 micros(r.end_at), r.after_class, user_id,
                                 pg::IntArrayLiteral(items), pg::IntArrayLiteral(quantities));
    } catch (const pg::ForeignKeyViolation& e) {
      // A hold on no stock item holds more than that item's stock, which is none.
      if (pg::IsForeignKeyViolation(e, "gov_reservation_holds_item_id_fkey")) throw GovConflict();
      throw;
    }
  }();
  // The insert does not set a status, so the one the database assigned is read back and replaces
  // the caller's.
  r.id = pg::Int(row[0]);
  r.status = pg::Text(row[1]);
  return r;
}

// Decides a pending reservation. Approval must prove that the stock covers its holds; any other
// status is written directly.
void ReviewGovReservation(Store& store, int64_t id, const std::string& status,
                          const std::string& note) {
  // The 'pending' condition lets a reservation be decided once. A second decision changes no row
  // and ends in NotFound, just as an unknown id does.
  constexpr char kDecide[] =
      "UPDATE gov_reservations SET status = $2, reviewer_note = $3, updated_at = now()"
      " WHERE id = $1 AND status = 'pending'";
  if (status != "approved") {
    if (store.pool.Exec(kDecide, id, status, note) == 0) throw NotFound();
    return;
  }
  store.pool.WithTx([&](pg::Work& tx) {
    // What this reservation holds, per item.
    std::map<int64_t, int64_t> wanted;
    // Several holds on one item are added up, since they draw on the same stock: holds of 2 and 3
    // on item 7 count as 5.
    for (const pg::Row& row :
         pg::Exec(tx,
                  "SELECT item_id, SUM(quantity) FROM gov_reservation_holds"
                  " WHERE reservation_id = $1 GROUP BY item_id ORDER BY item_id",
                  id)) {
      wanted[pg::Int(row[0])] = pg::Int(row[1]);
    }
    if (!wanted.empty()) {
      std::vector<int64_t> ids;
      for (const auto& [item, q] : wanted) ids.push_back(item);
      const std::string list = pg::IntArrayLiteral(ids);
      std::map<int64_t, int64_t> on_hand;
      // Locking in id order makes approvals that share items wait for each other in the same order
      // and not deadlock. The locks last until the transaction ends, so two approvals cannot both
      // spend the same stock.
      for (const pg::Row& row :
           pg::Exec(tx,
                    "SELECT id, quantity FROM gov_stock_items WHERE id = ANY($1::bigint[])"
                    " ORDER BY id FOR UPDATE",
                    list)) {
        on_hand[pg::Int(row[0])] = pg::Int(row[1]);
      }
      // Read after the locks: approvals committed while this one waited are seen.
      std::map<int64_t, int64_t> approved;
      // Only other approved reservations that have not ended reduce what is available. Pending
      // ones do not, so whichever is approved first takes the stock.
      for (const pg::Row& row :
           pg::Exec(tx,
                    "SELECT h.item_id, SUM(h.quantity) FROM gov_reservation_holds h"
                    " JOIN gov_reservations r ON r.id = h.reservation_id"
                    " WHERE r.status = 'approved' AND r.id <> $1 AND r.end_at >= now()"
                    " AND h.item_id = ANY($2::bigint[]) GROUP BY h.item_id",
                    id, list)) {
        approved[pg::Int(row[0])] = pg::Int(row[1]);
      }
      for (const auto& [item, q] : wanted) {
        auto have = on_hand.find(item);
        if (have == on_hand.end()) throw GovConflict();  // the item is gone
        const int64_t taken = approved.count(item) ? approved[item] : 0;
        // With 10 on hand and 6 approved elsewhere, 4 are left: a want of 4 passes and a want of 5
        // is refused. One short item refuses the whole reservation.
        if (have->second - taken < q) throw GovConflict();
      }
    }
    // The status is tested again in the update itself, because the reservation row was not locked
    // above and may have been decided in the meantime.
    if (pg::Exec(tx, kDecide, id, status, note).affected_rows() == 0) throw NotFound();
  });
}

// Pass null for holds when they are not needed. An unknown id throws before the vector is touched;
// otherwise its old contents are replaced, in the order of the hold ids.
GovReservation GetGovReservation(Store& store, int64_t id, std::vector<GovHold>* holds) {
  pg::Result r = store.pool.Query(ReservationSelect() + " WHERE id = $1", id);
  if (r.empty()) throw NotFound();
  GovReservation out = ReservationFromRow(r[0]);
  if (holds != nullptr) {
    holds->clear();
    for (const pg::Row& row : store.pool.Query("SELECT item_id, quantity FROM gov_reservation_holds"
                                               " WHERE reservation_id = $1 ORDER BY id",
                                               id)) {
      holds->push_back({.item_id = pg::Int(row[0]), .quantity = pg::Int(row[1])});
    }
  }
  return out;
}

}  // namespace orvella::repository
