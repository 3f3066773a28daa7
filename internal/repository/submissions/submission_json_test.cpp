// The submissions' list reply: key order, the keys left out when unset, the stored usage
// documents as values, files, and the empty list, byte for byte as the reply tree of every
// submission wrote them (the expected texts were written by it).
#include "internal/repository/submissions/submission_json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "internal/repository/submissions/submission.h"

namespace orvella::repository {
namespace {

// Compares whole reply texts, so a moved key, another number form or a stray space fails the test.
// One submission has its optional values set, the other leaves them at their defaults.
TEST(SubmissionListJSON, AsTheTreesWroteIt) {
  // The 250 microseconds make the fraction visible: .000250 is expected as .00025, without the
  // trailing zero. The whole seconds are 07:08:09 UTC, so the minutes added below give 07:13:09
  // for submitted_at and 07:17:09 for reviewed_at.
  const Submission::TimePoint t(std::chrono::seconds(1714979289) + std::chrono::microseconds(250));
  Submission bare;
  bare.id = 1;
  bare.session_id = 2;
  bare.device_id = "dev-1";
  bare.seat_no = "01";
  bare.status = "uploading";
  bare.created_at = t;
  bare.updated_at = t;
  // Copied before the optional values are set, so both share device, seat and creation time while
  // bare stays bare.
  Submission full = bare;
  full.id = 3;
  full.status = "reviewed";
  full.submitted_at = t + std::chrono::minutes(5);
  full.score = 88;
  full.final_score = 90;
  full.review_comment = "很好 \"ok\"";
  // Stored with spaces but expected without them, so the stored text is not passed through as it
  // stands.
  full.rubric_scores = R"([{"id": "r1", "score": 4.5}])";
  full.reviewed_by = 7;
  full.reviewer_name = "王老师";
  full.reviewed_at = t + std::chrono::minutes(9);
  full.grading_status = "finalized";
  full.grading_round = 2;
  full.step_hint_usage = R"({"steps": [1, 2]})";
  full.step_hint_deduct_total = 1.5;
  // Not empty, so the key is written; not JSON either, so its value becomes null and the reply
  // around it stays valid.
  full.demo_autoplay_usage = "not json";
  // A whole total is expected as 2, not 2.0, beside 1.5 and 0.25 with their fractions.
  full.demo_autoplay_deduct_total = 2;
  // Two characters long, so it passes the empty check and comes out as an empty array.
  full.step_flow_quiz_usage = "[]";
  full.step_flow_quiz_score_total = 0.25;
  SubmissionFile f;
  f.id = 10;
  f.submission_id = 3;
  f.file_role = "video";
  f.bucket = "videos";
  f.object_key = "sub/3/a.mp4";
  f.md5 = "abc";
  f.server_md5 = "abc";
  f.md5_verified = true;
  f.media_width = 1920;
  f.media_height = 1080;
  f.video_duration_ms = 61000;
  f.video_codec = "h264";
  f.size_bytes = 123456789;
  f.content_type = "video/mp4";
  f.created_at = t;
  f.play_url = "https://s3.example/videos/sub/3/a.mp4?sig=x&y=1";
  // With the optional facts cleared, file 11 goes from md5 straight to md5_verified and ends at
  // created_at.
  SubmissionFile g = f;
  g.id = 11;
  g.server_md5.clear();
  g.media_width.reset();
  g.media_height.reset();
  g.video_duration_ms.reset();
  g.video_codec.clear();
  g.play_url.clear();
  full.files = {f, g};
  EXPECT_EQ(SubmissionItemsJSON({}), R"({"items":[]})");
  // The list's own order is kept: id 3 comes before id 1.
  EXPECT_EQ(
      SubmissionItemsJSON({full, bare}),
      R"({"items":[{"id":3,"session_id":2,"device_id":"dev-1","seat_no":"01","status":"reviewed","submitted_at":"2024-05-06T07:13:09.00025Z",)"
      R"("score":88,"final_score":90,"review_comment":"很好 \"ok\"","rubric_scores":[{"id":"r1","score":4.5}],)"
      R"("reviewed_by":7,"reviewer_name":"王老师","reviewed_at":"2024-05-06T07:17:09.00025Z","grading_status":"finalized",)"
      R"("grading_round":2,"created_at":"2024-05-06T07:08:09.00025Z","updated_at":"2024-05-06T07:08:09.00025Z",)"
      R"("step_hint_usage":{"steps":[1,2]},"step_hint_deduct_total":1.5,"demo_autoplay_usage":null,)"
      R"("demo_autoplay_deduct_total":2,"step_flow_quiz_usage":[],"step_flow_quiz_score_total":0.25,)"
      R"("files":[{"id":10,"submission_id":3,"file_role":"video","bucket":"videos","object_key":"sub/3/a.mp4",)"
      R"("md5":"abc","server_md5":"abc","md5_verified":true,"media_width":1920,"media_height":1080,)"
      R"("video_codec":"h264","video_duration_ms":61000,"size_bytes":123456789,"content_type":"video/mp4",)"
      R"("created_at":"2024-05-06T07:08:09.00025Z","play_url":"https://s3.example/videos/sub/3/a.mp4?sig=x&y=1"},)"
      R"({"id":11,"submission_id":3,"file_role":"video","bucket":"videos","object_key":"sub/3/a.mp4",)"
      R"("md5":"abc","md5_verified":true,"size_bytes":123456789,"content_type":"video/mp4","created_at":"2024-05-06T07:08:09.00025Z"}]},)"
      R"({"id":1,"session_id":2,"device_id":"dev-1","seat_no":"01","status":"uploading","review_comment":"",)"
      R"("created_at":"2024-05-06T07:08:09.00025Z","updated_at":"2024-05-06T07:08:09.00025Z"}]})");
}

}  // namespace
}  // namespace orvella::repository
