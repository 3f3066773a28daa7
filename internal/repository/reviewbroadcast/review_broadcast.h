// Review broadcasts (session_review_broadcasts): one piece of work a teacher puts in front of the
// whole room, optionally pointing at a submission of the session, with the counts of its push.
// Rows are written once; only the two push counts change afterwards. The creator's name comes
// from users (display name, else user name).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct SessionReviewBroadcast {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t session_id = 0;
  std::string title;
  std::string content;
  std::optional<int64_t> reference_submission_id;
  std::string reference_seat_no;
  std::optional<int64_t> score;
  std::string review_comment;
  std::string rubric_scores;  // JSON text
  std::optional<int64_t> created_by;
  std::string creator_name;  // "" when unknown
  int64_t devices_sent = 0;
  int64_t devices_online = 0;
  TimePoint created_at;
  std::string video_url;
  std::string video_object_key;
  std::string video_title;
  std::string image_url;  // never stored: made when a broadcast is created or handed out
};

struct NewSessionReviewBroadcast {
  int64_t session_id = 0;
  std::string title;
  std::string content;
  std::optional<int64_t> reference_submission_id;
  std::string reference_seat_no;
  std::optional<int64_t> score;
  std::string review_comment;
  std::string rubric_scores;  // "" is stored as "{}"
  std::string video_url;
  std::string video_object_key;
  std::string video_title;
  std::optional<int64_t> created_by;
  int64_t devices_sent = 0;
  int64_t devices_online = 0;
};

// Inserts the row and returns it read back.
SessionReviewBroadcast CreateSessionReviewBroadcast(Store& store,
                                                    const NewSessionReviewBroadcast& b);
// Throws NotFound.
SessionReviewBroadcast GetSessionReviewBroadcast(Store& store, int64_t id);
// The session's broadcasts, newest (highest ID) first.
std::vector<SessionReviewBroadcast> ListSessionReviewBroadcasts(Store& store, int64_t session_id);
// The session's broadcast with the highest ID. Throws NotFound.
SessionReviewBroadcast GetLatestSessionReviewBroadcast(Store& store, int64_t session_id);
// Writes the push counts of a broadcast.
void UpdateSessionReviewBroadcastCounts(Store& store, int64_t id, int64_t sent, int64_t online);

}  // namespace orvella::repository
