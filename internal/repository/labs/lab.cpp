#include "internal/repository/labs/lab.h"

#include <map>
#include <utility>

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The select list of a room over the alias "l", with its two counts as subqueries.
const std::string kLabColumns =
    "l.id, l.name, l.subject, COALESCE(l.room_type, 'lab'), l.location, l.remark,"
    " COALESCE(l.layout_rows, 0), COALESCE(l.layout_cols, 0),"
    " (SELECT count(*) FROM seats s WHERE s.lab_id = l.id),"
    " (SELECT count(*) FROM client_devices d JOIN seats s ON s.id = d.seat_id"
    "   WHERE s.lab_id = l.id AND d.status = 'active'), " +
    pg::Micros("l.created_at") + ", " + pg::Micros("l.updated_at");

Lab ScanLab(const pg::Row& r) {
  Lab v;
  v.id = r[0].as<int64_t>();
  v.name = r[1].as<std::string>();
  v.subject = r[2].as<std::string>();
  v.room_type = r[3].as<std::string>();
  v.location = r[4].as<std::string>();
  v.remark = r[5].as<std::string>();
  v.layout_rows = r[6].as<int>();
  v.layout_cols = r[7].as<int>();
  v.seat_count = r[8].as<int64_t>();
  v.device_count = r[9].as<int64_t>();
  v.created_at = pg::Time(r[10]);
  v.updated_at = pg::Time(r[11]);
  return v;
}

Lab OneLab(const pg::Result& rows) {
  if (rows.empty()) throw NotFound();
  return ScanLab(rows[0]);
}

}  // namespace

std::vector<Lab> ListLabs(Store& store) {
  pg::Result rows = store.pool.Query("SELECT " + kLabColumns + " FROM labs l ORDER BY l.id");
  std::vector<Lab> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(ScanLab(r));
  return out;
}

Lab GetLab(Store& store, int64_t id) {
  return OneLab(store.pool.Query("SELECT " + kLabColumns + " FROM labs l WHERE l.id = $1", id));
}

Lab CreateLab(Store& store, const LabInput& in) {
  return OneLab(
      store.pool.Query("WITH l AS (INSERT INTO labs (name, subject, room_type, location, remark)"
                       " VALUES ($1, $2, $3, $4, $5) RETURNING *) SELECT " +
                           kLabColumns + " FROM l",
                       in.name, in.subject, in.room_type, in.location, in.remark));
}

Lab UpdateLab(Store& store, int64_t id, const LabInput& in) {
  return OneLab(store.pool.Query(
      "WITH l AS (UPDATE labs SET name = $2, subject = $3, room_type = $4, location = $5,"
      " remark = $6, updated_at = now() WHERE id = $1 RETURNING *) SELECT " +
          kLabColumns + " FROM l",
      id, in.name, in.subject, in.room_type, in.location, in.remark));
}

void DeleteLab(Store& store, int64_t id) {
  if (store.pool.Exec("DELETE FROM labs WHERE id = $1", id) == 0) throw NotFound();
}

Lab SaveLabSeatLayout(Store& store, int64_t lab_id, int64_t rows, int64_t cols,
                      const std::vector<SeatLayoutPlacement>& placements) {
  if (rows < 0 || cols < 0) throw LayoutError("layout size must be >= 0");
  if (rows > kMaxLayoutSize || cols > kMaxLayoutSize) throw LayoutError("layout size too large");
  GetLab(store, lab_id);  // NotFound for a missing room

  // The walk in order: the first placement out of range ends it, so only the placements before
  // it are applied (and must name seats of the room). A seat named twice keeps its last place.
  bool out_of_range = false;
  std::map<int64_t, std::pair<int64_t, int64_t>> places;  // seat -> (row, col)
  for (const SeatLayoutPlacement& p : placements) {
    if (p.seat_id <= 0 || !p.row || !p.col) continue;
    const int64_t row = *p.row, col = *p.col;
    if (row < 0 || col < 0 || (rows > 0 && row >= rows) || (cols > 0 && col >= cols)) {
      out_of_range = true;
      break;
    }
    places[p.seat_id] = {row, col};
  }
  std::vector<std::string> ids, row_values, col_values;
  ids.reserve(places.size());
  for (const auto& [seat, rc] : places) {
    ids.push_back(std::to_string(seat));
    row_values.push_back(std::to_string(rc.first));
    col_values.push_back(std::to_string(rc.second));
  }

  store.pool.WithTx([&](pg::Work& tx) {
    pg::Result lab = pg::Exec(tx,
                              "UPDATE labs SET layout_rows = $2, layout_cols = $3,"
                              " updated_at = now() WHERE id = $1",
                              lab_id, rows, cols);
    if (lab.affected_rows() == 0) throw NotFound();  // deleted meanwhile
    pg::Exec(tx,
             "UPDATE seats SET layout_row = NULL, layout_col = NULL, updated_at = now()"
             " WHERE lab_id = $1",
             lab_id);
    if (!ids.empty()) {
      pg::Result placed =
          pg::Exec(tx,
                   "UPDATE seats s SET layout_row = p.r, layout_col = p.c, updated_at = now()"
                   " FROM unnest($2::bigint[], $3::int[], $4::int[]) AS p(id, r, c)"
                   " WHERE s.id = p.id AND s.lab_id = $1",
                   lab_id, pg::ArrayLiteral(ids), pg::ArrayLiteral(row_values),
                   pg::ArrayLiteral(col_values));
      // A seat that does not exist or is another room's: the whole save is refused.
      if (placed.affected_rows() != ids.size()) throw NotFound();
    }
    if (out_of_range) throw LayoutError("seat placement out of range");
  });
  return GetLab(store, lab_id);
}

}  // namespace orvella::repository
