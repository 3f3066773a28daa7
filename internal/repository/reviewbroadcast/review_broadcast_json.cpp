/*
 * Builds the reply JSON of a broadcast and checks video object keys against a session. The ordered
 * JSON type keeps members in insertion order, so the order of statements in ToJSON is the order in
 * the reply.
 */
#include "internal/repository/reviewbroadcast/review_broadcast_json.h"

#include <string>

#include "internal/repository/reviewbroadcast/review_broadcast.h"
#include "pkg/text/text.h"

namespace orvella::repository {

using ojson = nlohmann::ordered_json;

ojson ToJSON(const SessionReviewBroadcast& b) {
  ojson j{{"id", b.id}, {"session_id", b.session_id}, {"title", b.title}, {"content", b.content}};
  if (b.reference_submission_id) j["reference_submission_id"] = *b.reference_submission_id;
  j["reference_seat_no"] = b.reference_seat_no;
  if (b.score) j["score"] = *b.score;
  j["review_comment"] = b.review_comment;
  if (!b.rubric_scores.empty()) {
    // With exceptions switched off, text that does not parse gives a discarded value, and the
    // reply goes out without this member instead of failing.
    ojson scores = ojson::parse(b.rubric_scores, nullptr, false);
    if (!scores.is_discarded()) j["rubric_scores"] = std::move(scores);
  }
  if (b.created_by) j["created_by"] = *b.created_by;
  if (!b.creator_name.empty()) j["creator_name"] = b.creator_name;
  j["devices_sent"] = b.devices_sent;
  j["devices_online"] = b.devices_online;
  j["created_at"] = text::FormatRFC3339(b.created_at);
  if (!b.video_url.empty()) j["video_url"] = b.video_url;
  if (!b.video_object_key.empty()) j["video_object_key"] = b.video_object_key;
  if (!b.video_title.empty()) j["video_title"] = b.video_title;
  if (!b.image_url.empty()) j["image_url"] = b.image_url;
  return j;
}

bool SessionVideoKeyAllowed(std::string_view key, int64_t session_id) {
  if (key.find("..") != std::string_view::npos) return false;
  const std::string id = std::to_string(session_id);
  // The slash after the id keeps sessions apart: for session 12, "lessons/12/a.mp4" passes and
  // "lessons/123/a.mp4" does not. The size check refuses the bare prefix.
  for (const std::string& prefix : {"lessons/" + id + "/", "recordings/sessions/" + id + "/"}) {
    if (key.size() > prefix.size() && key.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

}  // namespace orvella::repository
