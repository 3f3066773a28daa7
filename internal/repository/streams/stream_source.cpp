/*
 * Works out which camera streams belong to a session and which of them the media server pulls. The
 * session gives the room, the room gives the seats' video sources, and filters then decide which
 * sources stay. The start list and the preview list share PullSources and differ only in its
 * `start` flag.
 */
#include "internal/repository/streams/stream_source.h"

#include <map>
#include <optional>

#include "internal/repository/exams/seat_occupancy.h"
#include "internal/repository/labs/media_source.h"
#include "internal/repository/labs/video_source.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

std::string Owner(const SeatVideoSource& s) {
  return text::ToLower(text::TrimSpace(s.record_owner));
}

// `start` selects the stricter rules of a real start; false gives the preview rules.
std::vector<PullSource> PullSources(Store& store, int64_t session_id, bool start) {
  const int64_t lab_id = GetSessionLabID(store, session_id);
  const std::vector<SeatVideoSource> sources = ListSeatVideoSourcesByLab(store, lab_id);

  // A practical exam pulls only the seats where a candidate sits; a failed check is no gate.
  // A practical exam pulls only the seats where a candidate sits; a failed check is no gate.
  const std::optional<std::map<int64_t, int64_t>> seated =
      start ? PracticalSeatGate(store, session_id) : std::nullopt;

  std::vector<PullSource> out;
  for (const SeatVideoSource& s : sources) {
    if (!IsPlayableVideoSource(s)) continue;
    // A start wants the stored owner to be exactly "server". A preview also takes " Server ",
    // since Owner trims and lowers it, and whatever IsServerPullVideoSource accepts.
    const bool server_owned =
        start ? s.record_owner == "server" : Owner(s) == "server" || IsServerPullVideoSource(s);
    if (!server_owned) continue;
    // Without a map no seat is filtered out, while an empty map filters out every seat.
    if (seated && !seated->contains(s.seat_id)) continue;
    out.push_back({StreamNameForSession(session_id, s.seat_id, s.role), s.rtsp_url});
  }
  return out;
}

}  // namespace

int64_t GetSessionLabID(Store& store, int64_t session_id) {
  pg::Result rows = store.pool.Query("SELECT lab_id FROM sessions WHERE id = $1", session_id);
  if (rows.empty()) throw NotFound();
  return pg::Int(rows[0][0]);
}

std::vector<int64_t> ListLabIDsWithVideoSources(Store& store) {
  // EXISTS keeps a seat with several cameras to one row, and DISTINCT merges the seats of one
  // room.
  pg::Result rows = store.pool.Query(
      "SELECT DISTINCT st.lab_id FROM seats st"
      " WHERE EXISTS (SELECT 1 FROM seat_video_sources v WHERE v.seat_id = st.id AND v.enabled)"
      " ORDER BY st.lab_id");
  std::vector<int64_t> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(pg::Int(r[0]));
  return out;
}

// Uses the same playable check and name function as PullSources, so a pulled stream's name is also
// found here when the sources have not changed in between.
std::vector<std::string> StreamNamesForSession(Store& store, int64_t session_id) {
  const int64_t lab_id = GetSessionLabID(store, session_id);
  std::vector<std::string> out;
  for (const SeatVideoSource& s : ListSeatVideoSourcesByLab(store, lab_id)) {
    if (IsPlayableVideoSource(s))
      out.push_back(StreamNameForSession(session_id, s.seat_id, s.role));
  }
  return out;
}

std::vector<PullSource> RTSPSourcesForSession(Store& store, int64_t session_id) {
  return PullSources(store, session_id, true);
}

std::vector<PullSource> RTSPSourcesForSessionPreview(Store& store, int64_t session_id) {
  return PullSources(store, session_id, false);
}

}  // namespace orvella::repository
