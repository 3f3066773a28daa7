// The files sent upward: one log row per session recording (sync_recording_outbound_log) and per
// submission file (sync_submission_file_outbound_log), written at every attempt. A file is
// pending while its row is missing or not "success"; candidates are completed recordings and
// non-empty submission files of finished sessions.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/media/recording.h"

namespace orvella::repository {

// Which submission files a run sends, by role.
enum class FileRoleFilter { kAll, kVideos, kAnswerCards };

struct SubmissionFileToSync {
  int64_t file_id = 0;
  int64_t session_id = 0;
  int64_t submission_id = 0;
  std::string file_role;
  std::string bucket;
  std::string object_key;
  std::string md5;
  int64_t size_bytes = 0;
  std::string content_type;
  std::string seat_no;
  std::string device_id;
};

// The status of the file's last attempt ("success" or "failed"). Throws NotFound without one.
std::string GetRecordingOutboundStatus(Store& store, int64_t recording_id);
std::string GetSubmissionFileOutboundStatus(Store& store, int64_t submission_file_id);

// One upsert keyed by the file: status and message replaced, synced_at now on "success" and
// kept otherwise.
void UpsertRecordingOutboundLog(Store& store, int64_t recording_id, int64_t session_id,
                                const std::string& status, const std::string& error_message);
void UpsertSubmissionFileOutboundLog(Store& store, int64_t submission_file_id, int64_t session_id,
                                     const std::string& status, const std::string& error_message);

// The session's completed recordings without a "success" row, by ID, each with its seat number
// ("" when the seat is gone).
std::vector<SessionRecording> ListUnsyncedSessionRecordings(Store& store, int64_t session_id);
// Finished sessions with such recordings, ascending; and their number of pending recordings.
std::vector<int64_t> ListSessionIDsWithPendingRecordingSync(Store& store);
int64_t CountPendingRecordingSync(Store& store);

// The pending non-empty files of the session (of every finished session when the ID is not
// positive) that the filter keeps: files of the priority seats first (when any are given),
// then by role ("answer_card", "video_microscope", "video_main", the rest), then by file ID.
std::vector<SubmissionFileToSync> ListUnsyncedSubmissionFiles(
    Store& store, int64_t session_id, FileRoleFilter filter,
    const std::vector<std::string>& priority_seats);
std::vector<int64_t> ListSessionIDsWithPendingSubmissionFileSync(Store& store);
int64_t CountPendingSubmissionFileSync(Store& store);

}  // namespace orvella::repository
