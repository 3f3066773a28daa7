/*
 * Writes a submission and its files as JSON through one pair of templates that accept either
 * writer. The ToJSON overloads run them on a JSONTreeWriter and take the finished tree, while
 * SubmissionItemsJSON runs WriteSubmission on a JSONWriter for each item and returns text, so both
 * forms carry the same keys. The order of the writer calls is the order of the keys, and
 * ordered_json keeps it in the tree.
 */
#include "internal/repository/submissions/submission_json.h"

#include <string>

#include "internal/repository/submissions/submission.h"
#include "platform/web/json_writer.h"

namespace orvella::repository {
namespace {

using ojson = nlohmann::ordered_json;

template <class W>
void WriteFile(W& w, const SubmissionFile& v) {
  w.BeginObject();
  w.Field("id", v.id);
  w.Field("submission_id", v.submission_id);
  w.Field("file_role", v.file_role);
  w.Field("bucket", v.bucket);
  w.Field("object_key", v.object_key);
  w.Field("md5", v.md5);
  w.NonEmpty("server_md5", v.server_md5);
  w.Field("md5_verified", v.md5_verified);
  w.Opt("media_width", v.media_width);
  w.Opt("media_height", v.media_height);
  w.NonEmpty("video_codec", v.video_codec);
  w.Opt("video_duration_ms", v.video_duration_ms);
  w.Field("size_bytes", v.size_bytes);
  w.Field("content_type", v.content_type);
  w.NanoTimeField("created_at", v.created_at);
  w.NonEmpty("play_url", v.play_url);
  w.EndObject();
}

template <class W>
void WriteSubmission(W& w, const Submission& v) {
  w.BeginObject();
  w.Field("id", v.id);
  w.Field("session_id", v.session_id);
  w.Field("device_id", v.device_id);
  w.Field("seat_no", v.seat_no);
  w.Field("status", v.status);
  w.OptNanoTime("submitted_at", v.submitted_at);
  w.Opt("score", v.score);
  w.Opt("final_score", v.final_score);
  // Written even when empty: without a comment the reply holds "review_comment":"", whereas an
  // empty reviewer_name gives no key.
  w.Field("review_comment", v.review_comment);
  // StoredField takes text that already holds JSON, so a stored "[1, 2]" comes out as an array and
  // not as a quoted string. The guard skips just the empty string; a stored "{}" is still written.
  if (!v.rubric_scores.empty()) w.StoredField("rubric_scores", v.rubric_scores);
  w.Opt("reviewed_by", v.reviewed_by);
  w.NonEmpty("reviewer_name", v.reviewer_name);
  w.OptNanoTime("reviewed_at", v.reviewed_at);
  w.NonEmpty("grading_status", v.grading_status);
  // Zero counts as unset here and for the totals below, so a total that really is 0 gives no key
  // either.
  if (v.grading_round != 0) w.Field("grading_round", v.grading_round);
  w.NanoTimeField("created_at", v.created_at);
  w.NanoTimeField("updated_at", v.updated_at);
  if (!v.step_hint_usage.empty()) w.StoredField("step_hint_usage", v.step_hint_usage);
  if (v.step_hint_deduct_total != 0) w.Field("step_hint_deduct_total", v.step_hint_deduct_total);
  if (!v.demo_autoplay_usage.empty()) w.StoredField("demo_autoplay_usage", v.demo_autoplay_usage);
  if (v.demo_autoplay_deduct_total != 0) {
    w.Field("demo_autoplay_deduct_total", v.demo_autoplay_deduct_total);
  }
  if (!v.step_flow_quiz_usage.empty()) {
    w.StoredField("step_flow_quiz_usage", v.step_flow_quiz_usage);
  }
  if (v.step_flow_quiz_score_total != 0) {
    w.Field("step_flow_quiz_score_total", v.step_flow_quiz_score_total);
  }
  if (!v.files.empty()) {
    w.Key("files");
    w.BeginArray();
    for (const auto& f : v.files) WriteFile(w, f);
    w.EndArray();
  }
  w.EndObject();
}

}  // namespace

ojson ToJSON(const SubmissionFile& v) {
  web::JSONTreeWriter w;
  WriteFile(w, v);
  return w.Take();
}

ojson ToJSON(const Submission& v) {
  web::JSONTreeWriter w;
  WriteSubmission(w, v);
  return w.Take();
}

std::string SubmissionItemsJSON(const std::vector<Submission>& list) {
  return web::WriteItems(
      list, [](web::JSONWriter& w, const Submission& s) { WriteSubmission(w, s); }, 512);
}

}  // namespace orvella::repository
