// Recordings that children uploaded for their synced sessions (synced_session_recordings): one
// row per recording of a synced session, rewritten by a later upload of the same recording.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct SyncedSessionRecording {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t synced_session_id = 0;
  int64_t external_recording_id = 0;
  std::string seat_no;
  std::string role;
  std::string bucket;
  std::string object_key;
  int64_t size_bytes = 0;
  std::string status;
  std::optional<TimePoint> started_at;
  std::optional<TimePoint> ended_at;
  TimePoint synced_at;
  std::string play_url;  // not stored: filled by the views
};

// Inserts the recording, or rewrites the row of that session and external recording id (its
// seat, role, place, size and times, and the sync time now).
void UpsertSyncedSessionRecording(Store& store, const SyncedSessionRecording& rec);

// The session's recordings by seat number, role, id.
std::vector<SyncedSessionRecording> ListSyncedSessionRecordings(Store& store,
                                                                int64_t synced_session_id);

}  // namespace orvella::repository
