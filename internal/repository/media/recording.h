// Recordings of a session's streams (table session_recordings): one row per recording that the
// recorder makes, with where its file lies in the object store and how it ended. The recorder
// writes the rows; only the retention task deletes them, and only completed ones.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// Role of a recording of the teacher's screen (a row without a seat).
inline constexpr char kTeacherScreenRole[] = "teacher_screen";

// Most expired recordings one retention pass handles.
inline constexpr int kExpiredRecordingBatch = 500;

struct SessionRecording {
  int64_t id = 0;
  int64_t session_id = 0;
  int64_t seat_id = 0;  // 0 for a teacher screen recording
  std::string seat_no;  // from the seat; filled only by the reads that say so
  std::optional<int64_t> exam_candidate_id;
  std::string role;
  std::string stream_name;
  std::string bucket;
  std::string object_key;
  std::string status;  // "recording", "completed" or "failed"
  int64_t size_bytes = 0;
  std::string error_message;
  std::chrono::system_clock::time_point started_at;
  std::optional<std::chrono::system_clock::time_point> ended_at;
  std::string play_url;  // never stored; filled by the views that present recordings
};

// Inserts a recording of a seat's camera in status "recording"; every stored column is read
// back (no seat number). A candidate of 0 or none is stored as NULL.
SessionRecording CreateSessionRecordingBound(Store& store, int64_t session_id, int64_t seat_id,
                                             const std::string& role,
                                             const std::string& stream_name,
                                             const std::string& bucket,
                                             const std::string& object_key,
                                             std::optional<int64_t> exam_candidate_id);

// Inserts a teacher screen recording: no seat, role "teacher_screen", status "recording".
SessionRecording CreateTeacherScreenRecording(Store& store, int64_t session_id,
                                              const std::string& stream_name,
                                              const std::string& bucket,
                                              const std::string& object_key);

// A recording's end: "completed" with its file's size, or "failed" with the reason; ended_at
// becomes now. Throws NotFound when there is no such row.
void CompleteSessionRecording(Store& store, int64_t id, int64_t size_bytes);
void FailSessionRecording(Store& store, int64_t id, const std::string& error_message);

// Every row still "recording" becomes "failed" with `error_message` and ended_at now: the
// recordings a previous process left behind when it stopped. Returns them as changed.
std::vector<SessionRecording> FailOpenSessionRecordings(Store& store,
                                                        const std::string& error_message);

// The session's teacher screen recording still in status "recording" with the highest ID, or
// none.
std::optional<SessionRecording> ActiveTeacherScreenRecording(Store& store, int64_t session_id);

// Whether the session has a recording of that seat and role in status "recording" or
// "completed".
bool HasOpenSessionRecordingForSeatRole(Store& store, int64_t session_id, int64_t seat_id,
                                        const std::string& role);

// The completed recording of the session's seat and role with the highest ID, or none.
std::optional<SessionRecording> GetCompletedSessionRecordingForSeatRole(Store& store,
                                                                        int64_t session_id,
                                                                        int64_t seat_id,
                                                                        const std::string& role);

// HasOpenSessionRecordingForSeatRole for every seat and role of the session at once: the
// (seat ID, role) pairs with a row in status "recording" or "completed".
std::set<std::pair<int64_t, std::string>> OpenSessionRecordingSeatRoles(Store& store,
                                                                        int64_t session_id);

// Every recording of the session with its seat number: by seat number (as text), then role,
// then ID; rows without a seat come after all seat rows.
std::vector<SessionRecording> ListSessionRecordings(Store& store, int64_t session_id);

// One recording with its seat number; throws NotFound.
SessionRecording GetSessionRecording(Store& store, int64_t id);

// Throws NotFound when no row was deleted.
void DeleteSessionRecording(Store& store, int64_t id);

// At most kExpiredRecordingBatch completed recordings whose ended_at is set and earlier than
// `cutoff`, in ascending ID order (no seat number, no candidate).
std::vector<SessionRecording> ListExpiredSessionRecordings(
    Store& store, std::chrono::system_clock::time_point cutoff);

}  // namespace orvella::repository
