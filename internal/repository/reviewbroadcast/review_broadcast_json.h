// Review broadcasts as terminals and the teacher console receive them: the reply form of a
// stored broadcast and the rule on the video object keys a teacher may name.
#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvella::repository {

struct SessionReviewBroadcast;

// The bucket of a video named by its object key alone.
inline constexpr char kReviewVideoBucket[] = "videos";

// "id", "session_id", "title", "content", "reference_submission_id" (left out when none),
// "reference_seat_no", "score" (left out when none), "review_comment", "rubric_scores" (left out
// when empty), "created_by" (left out when none), "creator_name" (left out when empty),
// "devices_sent", "devices_online", "created_at" (RFC 3339), then "video_url",
// "video_object_key", "video_title" and "image_url", each left out when empty.
nlohmann::ordered_json ToJSON(const SessionReviewBroadcast& b);

// A video object key a broadcast of the session may name: under "lessons/<id>/" or
// "recordings/sessions/<id>/" of that session, without "..".
bool SessionVideoKeyAllowed(std::string_view key, int64_t session_id);

}  // namespace orvella::repository
