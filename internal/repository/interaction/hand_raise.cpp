#include "internal/repository/interaction/hand_raise.h"

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// A flower row's delta as a 64-bit integer; a row without one counts 0.
const std::string kFlowerDelta =
    "CASE WHEN kind = 'flower' THEN COALESCE((payload->>'delta')::bigint, 0) ELSE 0 END";

}  // namespace

std::map<std::string, SeatInteractionStats> InteractionStatsBySeat(Store& store,
                                                                   int64_t session_id) {
  pqxx::result rows = store.pool.Query(
      "SELECT seat_no,"
      " count(*) FILTER (WHERE kind = 'hand_raise'),"
      " count(*) FILTER (WHERE kind = 'hand_raise' AND status = 'handled'),"
      " COALESCE(sum(" + kFlowerDelta + "), 0)::bigint"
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
  pqxx::row r = store.pool.QueryRow(
      "SELECT count(*) FILTER (WHERE kind = 'hand_raise'),"
      " count(*) FILTER (WHERE kind = 'hand_raise' AND status = 'handled'),"
      " COALESCE(sum(" + kFlowerDelta + "), 0)::bigint,"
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

}  // namespace orvella::repository
