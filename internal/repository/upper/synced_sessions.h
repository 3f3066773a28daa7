// Finished sessions that children pushed (synced_sessions), with their submissions and the facts
// of each submitted file (synced_submissions, synced_submission_files). A child that is an upper
// node relays sessions of the schools below it: they are told apart by their origin school.
// Files arrive later as uploads, which mark their rows as received.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

inline constexpr int kSyncedListLimit = 500;

// ---- What a push stores

struct SyncedFileInput {
  int64_t external_file_id = 0;  // 0 when the child sent none
  std::string file_role;
  std::string md5;
  std::string server_md5;
  bool md5_verified = false;
  std::optional<int64_t> media_width;
  std::optional<int64_t> media_height;
  std::string video_codec;
  std::optional<int64_t> video_duration_ms;
  int64_t size_bytes = 0;
  std::string content_type;
  std::string bucket;  // where the origin keeps the file
  std::string object_key;
};

struct SyncedSubmissionInput {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t external_id = 0;
  std::string device_id;
  std::string seat_no;
  std::string status;
  std::optional<TimePoint> submitted_at;
  std::optional<int64_t> score;
  std::string review_comment;
  std::string rubric_scores;  // raw JSON; empty when none
  std::optional<TimePoint> reviewed_at;
  std::vector<SyncedFileInput> files;
};

struct SyncedSessionInput {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t external_session_id = 0;
  std::string session_type;
  std::string title;
  std::string experiment_name;
  std::string lab_name;
  std::string grade;
  std::string class_name;
  std::string subject;
  std::string teacher_name;
  std::string status;
  int64_t duration_minutes = 0;
  int64_t total_seats = 0;
  int64_t submitted = 0;
  std::optional<TimePoint> started_at;
  std::optional<TimePoint> ended_at;
  std::string origin_school_code;
  std::string origin_school_name;
};

// ---- What the views read

struct SyncedSession {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t school_id = 0;
  std::string school_code;  // the pushing child's, from the registry
  std::string school_name;
  std::string origin_school_code;
  std::string origin_school_name;
  int64_t external_session_id = 0;
  std::string session_type;
  std::string title;
  std::string experiment_name;
  std::string lab_name;
  std::string grade;
  std::string class_name;
  std::string subject;
  std::string teacher_name;
  std::string status;
  int64_t duration_minutes = 0;
  int64_t total_seats = 0;
  int64_t submitted = 0;
  std::optional<TimePoint> started_at;
  std::optional<TimePoint> ended_at;
  TimePoint synced_at;
};

struct SyncedSubmissionFile {
  int64_t id = 0;
  int64_t synced_submission_id = 0;
  std::string file_role;
  std::string md5;
  std::string server_md5;
  bool md5_verified = false;
  std::optional<int64_t> media_width;
  std::optional<int64_t> media_height;
  std::string video_codec;
  std::optional<int64_t> video_duration_ms;
  int64_t size_bytes = 0;
  std::string content_type;
  std::string bucket;
  std::string object_key;
  bool file_synced = false;
  std::string play_url;  // not stored: filled by the views
};

struct SyncedSubmission {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t synced_session_id = 0;
  int64_t external_submission_id = 0;
  std::string device_id;
  std::string seat_no;
  std::string status;
  std::optional<TimePoint> submitted_at;
  std::optional<int64_t> score;
  std::string review_comment;
  std::string rubric_scores;  // raw JSON; empty when none
  std::optional<TimePoint> reviewed_at;
  TimePoint synced_at;
  std::vector<SyncedSubmissionFile> files;
};

// Stores the child's session: a new one, or every column of the one with the same child, origin
// and external id replaced (and its sync time now). Returns its id. The origin code and name
// are stored trimmed.
int64_t UpsertSyncedSession(Store& store, int64_t school_id, const SyncedSessionInput& in);

// Replaces the session's submissions and their files as a whole, in one transaction of a fixed
// number of statements that holds the session's row lock (two replacements of one session run
// one after the other). A file already received keeps its storage and received mark when the
// new list holds it again: the same external file id, or, for files without one, the same role,
// in a submission of the same external id.
void ReplaceSyncedSubmissions(Store& store, int64_t synced_session_id,
                              const std::vector<SyncedSubmissionInput>& submissions);

// Newest end first (sessions without an end last), then id descending, at most 500; of one
// child when `school_id` is above 0; of the listed children only when `admitted` is not empty.
std::vector<SyncedSession> ListSyncedSessions(Store& store, int64_t school_id,
                                              const std::vector<int64_t>& admitted = {});

// One session with the child's code and name; its origin is not read. Throws NotFound.
SyncedSession GetSyncedSession(Store& store, int64_t id);

// The child's session of that external id whose origin is the child itself (a child uploads
// files of its own sessions only). Throws NotFound.
SyncedSession GetSyncedSessionByExternal(Store& store, int64_t school_id,
                                         const std::string& school_code,
                                         int64_t external_session_id);

// The session's submissions by seat number, then device id (text order), each with its files
// by id; two statements whatever the number of submissions.
std::vector<SyncedSubmission> ListSyncedSubmissions(Store& store, int64_t synced_session_id);

// Whether the session's submission of that external id lists a file of that role and external
// id, or of that role without one: the rows UpdateSyncedSubmissionFileStorage marks.
bool SyncedSubmissionFileListed(Store& store, int64_t synced_session_id,
                                int64_t external_submission_id, const std::string& file_role,
                                int64_t external_file_id);

// Marks as received, in the given bucket and key, the file of that role and external id of the
// session's submission of that external id, or the files of that role there that carry no
// external id. No matching row changes nothing.
void UpdateSyncedSubmissionFileStorage(Store& store, int64_t synced_session_id,
                                       int64_t external_submission_id, const std::string& file_role,
                                       int64_t external_file_id, const std::string& bucket,
                                       const std::string& object_key);

int64_t CountSyncedSessions(Store& store);

}  // namespace orvella::repository
