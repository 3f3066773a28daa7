/*
 * Loads and saves the group voice state as one JSON document on the session's row. The seat lookup
 * goes through the plain load and then filters.
 */
#include "internal/repository/teachinggroups/session_group_voice.h"

#include <string>

#include "internal/repository/sessions/session_columns.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

std::optional<groupvoice::State> GetSessionGroupVoice(Store& store, int64_t session_id) {
  pg::Result rows = store.pool.Query("SELECT group_voice FROM sessions WHERE id = $1", session_id);
  // A missing session is an error, while an existing one with no document means off.
  if (rows.empty()) throw NotFound();
  const std::string raw = pg::Text(rows[0][0]);
  if (raw.empty() || raw == "null") return std::nullopt;
  return groupvoice::Parse(raw);
}

void SaveSessionGroupVoice(Store& store, int64_t session_id,
                           const std::optional<groupvoice::State>& state) {
  if (!state || !state->active) {
    // Turning off ignores the returned count, unlike the save below, where 0 means NotFound.
    WriteSessionDocument(store, session_id, SessionDocument::kGroupVoice, std::nullopt);
    return;
  }
  groupvoice::State s = *state;
  // Overwrites whatever session id the caller's state had, on a copy, so the stored document
  // agrees with its row.
  s.session_id = session_id;
  if (WriteSessionDocument(store, session_id, SessionDocument::kGroupVoice,
                           groupvoice::ToJSON(s).dump()) == 0) {
    throw NotFound();
  }
}

std::optional<groupvoice::State> GetSessionGroupVoiceForSeat(Store& store, int64_t session_id,
                                                             std::string_view seat_no) {
  std::optional<groupvoice::State> s = GetSessionGroupVoice(store, session_id);
  if (!s || !s->MatchesSeat(seat_no)) return std::nullopt;
  return s;
}

}  // namespace orvella::repository
