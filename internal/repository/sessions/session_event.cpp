/*
 * Stores and reads back the session event log. Both appends share one INSERT text and differ in
 * where it runs: on the store's pool as a statement of its own, or in the caller's transaction,
 * where the event is kept or rolled back with the rest of that work.
 */
#include "internal/repository/sessions/session_event.h"

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

// The jsonb cast has the database parse the payload, so malformed JSON fails the insert.
constexpr char kAppendSql[] =
    "INSERT INTO session_events (session_id, event_type, actor_user_id, payload_json)"
    " VALUES ($1, $2, $3, $4::jsonb)";

}  // namespace

void AppendSessionEvent(Store& store, int64_t session_id, std::string_view event_type,
                        std::optional<int64_t> actor, const std::string& payload_json) {
  // An empty string is not valid JSON and would fail the cast, so {} goes in its place.
  store.pool.Exec(kAppendSql, session_id, event_type, actor,
                  payload_json.empty() ? std::string("{}") : payload_json);
}

void AppendSessionEvent(pg::Tx& tx, int64_t session_id, std::string_view event_type,
                        std::optional<int64_t> actor, const std::string& payload_json) {
  pg::Exec(tx, kAppendSql, session_id, event_type, actor,
           payload_json.empty() ? std::string("{}") : payload_json);
}

std::vector<SessionEvent> ListSessionEvents(Store& store, int64_t session_id) {
  // COALESCE passes over NULL but not over '', so an empty display name gives an empty actor name.
  // The LEFT JOIN keeps events without an actor.
  static const std::string kSql =
      "SELECT ev.id, ev.session_id, ev.event_type, ev.actor_user_id,"
      " COALESCE(u.display_name, u.username, ''), ev.payload_json::text, " +
      pg::Micros("ev.created_at") +
      " FROM session_events ev LEFT JOIN users u ON u.id = ev.actor_user_id"
      " WHERE ev.session_id = $1 ORDER BY ev.created_at, ev.id";
  pg::Result rows = store.pool.Query(kSql, session_id);
  std::vector<SessionEvent> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    SessionEvent e;
    e.id = r[0].as<int64_t>();
    e.session_id = r[1].as<int64_t>();
    e.event_type = r[2].as<std::string>();
    e.actor_user_id = pg::OptInt(r[3]);
    e.actor_name = r[4].as<std::string>();
    e.payload_json = pg::Text(r[5]);
    e.created_at = pg::Time(r[6]);
    out.push_back(std::move(e));
  }
  return out;
}

TolerantStatement DetachSessionEventActors() {
  return {"UPDATE session_events SET actor_user_id = NULL WHERE actor_user_id IS NOT NULL", ""};
}

}  // namespace orvella::repository
