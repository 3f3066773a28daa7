/*
 * Reads a submission's step markers and swaps the whole set for another. The replacement first
 * turns the markers into one array per column, then locks, deletes and inserts in a single
 * transaction, so a failure at any step keeps the old set.
 */
#include "internal/repository/roster/step_markers.h"

#include <string>

#include "internal/repository/core/errors.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

std::vector<StepMarker> ListStepMarkers(Store& store, int64_t submission_id) {
  std::vector<StepMarker> markers;
  for (const pg::Row& m : store.pool.Query(
           "SELECT id, submission_id, step_order, step_title, start_ms, end_ms"
           " FROM submission_step_markers WHERE submission_id = $1 ORDER BY step_order, id",
           submission_id)) {
    markers.push_back(StepMarker{pg::Int(m[0]), pg::Int(m[1]), pg::Int(m[2]), pg::Text(m[3]),
                                 pg::Int(m[4]), pg::Int(m[5])});
  }
  return markers;
}

void ReplaceStepMarkers(Store& store, int64_t submission_id,
                        const std::vector<StepMarker>& markers) {
  // Index i in all four arrays belongs to the same marker, which is how unnest puts the rows
  // together again.
  std::vector<int64_t> orders;
  std::vector<std::string> titles;
  std::vector<int64_t> starts;
  std::vector<int64_t> ends;
  for (const StepMarker& m : markers) {
    orders.push_back(m.step_order);
    titles.push_back(m.step_title);
    starts.push_back(m.start_ms);
    ends.push_back(m.end_ms);
  }
  store.pool.WithTx([&](pg::Work& tx) {
    // The lock makes two replacements for one submission run in turn, so their sets cannot mix.
    if (pg::Exec(tx, "SELECT 1 FROM submissions WHERE id = $1 FOR UPDATE", submission_id).empty()) {
      throw NotFound();
    }
    pg::Exec(tx, "DELETE FROM submission_step_markers WHERE submission_id = $1", submission_id);
    // An empty list is a valid replacement: the delete stands and no markers remain.
    if (markers.empty()) return;
    // The ordinality n keeps the vector's order for the insert, even where step orders repeat.
    pg::Exec(tx,
             "INSERT INTO submission_step_markers (submission_id, step_order, step_title,"
             " start_ms, end_ms)"
             " SELECT $1, m.o, m.t, m.s, m.e"
             " FROM unnest($2::int[], $3::text[], $4::bigint[], $5::bigint[])"
             " WITH ORDINALITY AS m(o, t, s, e, n) ORDER BY m.n",
             submission_id, pg::IntArrayLiteral(orders), pg::ArrayLiteral(titles),
             pg::IntArrayLiteral(starts), pg::IntArrayLiteral(ends));
  });
}

}  // namespace orvella::repository
