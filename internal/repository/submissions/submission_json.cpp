#include "internal/repository/submissions/submission_json.h"

#include <string>

#include "internal/repository/submissions/submission.h"
#include "pkg/text/text.h"
#include "platform/web/json_writer.h"
#include "platform/web/reply.h"

namespace orvella::repository {

using ojson = nlohmann::ordered_json;

ojson ToJSON(const SubmissionFile& v) {
  ojson j = ojson::object();
  j["id"] = v.id;
  j["submission_id"] = v.submission_id;
  j["file_role"] = v.file_role;
  j["bucket"] = v.bucket;
  j["object_key"] = v.object_key;
  j["md5"] = v.md5;
  if (!v.server_md5.empty()) j["server_md5"] = v.server_md5;
  j["md5_verified"] = v.md5_verified;
  if (v.media_width) j["media_width"] = *v.media_width;
  if (v.media_height) j["media_height"] = *v.media_height;
  if (!v.video_codec.empty()) j["video_codec"] = v.video_codec;
  if (v.video_duration_ms) j["video_duration_ms"] = *v.video_duration_ms;
  j["size_bytes"] = v.size_bytes;
  j["content_type"] = v.content_type;
  j["created_at"] = text::FormatRFC3339Nano(v.created_at);
  if (!v.play_url.empty()) j["play_url"] = v.play_url;
  return j;
}

ojson ToJSON(const Submission& v) {
  ojson j = ojson::object();
  j["id"] = v.id;
  j["session_id"] = v.session_id;
  j["device_id"] = v.device_id;
  j["seat_no"] = v.seat_no;
  j["status"] = v.status;
  if (v.submitted_at) j["submitted_at"] = text::FormatRFC3339Nano(*v.submitted_at);
  if (v.score) j["score"] = *v.score;
  if (v.final_score) j["final_score"] = *v.final_score;
  j["review_comment"] = v.review_comment;
  if (!v.rubric_scores.empty()) j["rubric_scores"] = web::StoredJSON(v.rubric_scores);
  if (v.reviewed_by) j["reviewed_by"] = *v.reviewed_by;
  if (!v.reviewer_name.empty()) j["reviewer_name"] = v.reviewer_name;
  if (v.reviewed_at) j["reviewed_at"] = text::FormatRFC3339Nano(*v.reviewed_at);
  if (!v.grading_status.empty()) j["grading_status"] = v.grading_status;
  if (v.grading_round != 0) j["grading_round"] = v.grading_round;
  j["created_at"] = text::FormatRFC3339Nano(v.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(v.updated_at);
  if (!v.step_hint_usage.empty()) j["step_hint_usage"] = web::StoredJSON(v.step_hint_usage);
  if (v.step_hint_deduct_total != 0) j["step_hint_deduct_total"] = v.step_hint_deduct_total;
  if (!v.demo_autoplay_usage.empty()) j["demo_autoplay_usage"] = web::StoredJSON(v.demo_autoplay_usage);
  if (v.demo_autoplay_deduct_total != 0) {
    j["demo_autoplay_deduct_total"] = v.demo_autoplay_deduct_total;
  }
  if (!v.step_flow_quiz_usage.empty()) j["step_flow_quiz_usage"] = web::StoredJSON(v.step_flow_quiz_usage);
  if (v.step_flow_quiz_score_total != 0) {
    j["step_flow_quiz_score_total"] = v.step_flow_quiz_score_total;
  }
  if (!v.files.empty()) {
    ojson files = ojson::array();
    for (const auto& f : v.files) files.push_back(ToJSON(f));
    j["files"] = std::move(files);
  }
  return j;
}

std::string SubmissionItemsJSON(const std::vector<Submission>& list) {
  ojson items = ojson::array();
  for (const auto& sub : list) items.push_back(ToJSON(sub));
  return web::DumpJSON(ojson{{"items", std::move(items)}});
}

}  // namespace orvella::repository
