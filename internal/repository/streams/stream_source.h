// What the stream orchestrator reads of sessions and seat cameras: the room of a session, the
// rooms that have cameras, and the seat streams of a session with the cameras the media server
// pulls for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// The session's room. Throws NotFound for a missing session.
int64_t GetSessionLabID(Store& store, int64_t session_id);

// The rooms that have at least one seat with an enabled camera source, ascending.
std::vector<int64_t> ListLabIDsWithVideoSources(Store& store);

// The "session_" stream names of every playable source of the session's room, whatever its
// owner. Throws NotFound for a missing session.
std::vector<std::string> StreamNamesForSession(Store& store, int64_t session_id);

// One camera the media server pulls for a session: its "session_" stream and the camera's RTSP
// address as stored.
struct PullSource {
  std::string stream_name;
  std::string rtsp_url;
  bool operator==(const PullSource&) const = default;
};

// The server-owned playable cameras of the session's room, in the database's order. Under the
// practical seat gate (a practical exam) only the seats with a seated candidate qualify; when
// they cannot be read, none does. Throws NotFound for a missing session.
std::vector<PullSource> RTSPSourcesForSession(Store& store, int64_t session_id);
// The same for previews: no seat gate, and server-pull cameras without an owner qualify too.
std::vector<PullSource> RTSPSourcesForSessionPreview(Store& store, int64_t session_id);

}  // namespace orvella::repository
