// The grade list reply: key order, the keys left out when unset, the stored rubric scores as a
// value, the assignments, and the empty list, byte for byte as the reply tree of every record
// wrote them (the expected texts were written by it).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "internal/features/grading/grades/handler.h"
#include "internal/repository/gradingreads/grade_records.h"

namespace orvella::features::grading::grades {
namespace {

// Pins the exact text of GradePageJSON with one record that has every optional part set and one
// that has almost none. Comparing whole strings makes a changed key order, an extra key or a
// different number format fail the test.
TEST(GradeListJSON, AsTheTreesWroteIt) {
  // These seconds are 2024-05-06T07:08:09 in UTC. The 7 extra microseconds must appear as
  // .000007Z, which shows that leading zeros of the fraction are kept and trailing ones dropped.
  const repository::GradeRecord::TimePoint t(std::chrono::seconds(1714979289) +
                                             std::chrono::microseconds(7));
  // Texts left unset here are still expected as "" and slot_no as 0, while total_score,
  // rubric_scores, reviewer_name, reviewed_at, ai_score, score_delta and assignment_scores must be
  // missing altogether.
  repository::GradeRecord bare;
  bare.submission_id = 1;
  bare.session_id = 2;
  bare.grading_status = "pending";
  bare.ai_grading_status = "none";
  repository::GradeRecord full;
  full.exam_task_name = "期末考试";
  full.subject = "physics";
  full.exam_site_name = "一中";
  full.home_school_name = "二中";
  full.grade = "初三";
  full.class_name = "1班";
  full.student_name = "张三";
  full.paper_subject = "physics";
  full.paper_name = "卷A";
  full.id_card_no = "110101200801011234";
  full.student_no = "S1";
  full.seat_no = "07";
  full.slot_no = 2;
  full.total_score = 88;
  // The spaces after the colons and commas are deliberate test input: the expected reply has the
  // same array without them, as a JSON value and not as a quoted string.
  full.rubric_scores = R"([{"id": "r1", "score": 4}])";
  full.reviewer_name = "王老师";
  full.reviewed_at = t;
  full.submission_id = 3;
  full.session_id = 4;
  full.grading_status = "finalized";
  full.ai_score = 90;
  full.ai_grading_status = "done";
  // Set by hand like the other scores; the writer copies it and computes nothing.
  full.score_delta = 2;
  repository::GradingAssignment a;
  a.id = 20;
  a.exam_task_id = 5;
  a.submission_id = 3;
  a.round_no = 1;
  a.role = "primary";
  a.user_id = 9;
  a.status = "submitted";
  a.score = 88;
  a.rubric_scores = R"([{"id": "r1", "score": 4}])";
  a.review_comment = "ok";
  a.submitted_at = t;
  a.created_at = t;
  a.reviewer_name = "王老师";
  full.assignment_scores = {a};
  // The braces give items, total, page and page size. No records must still produce an empty
  // array.
  EXPECT_EQ(GradePageJSON({{}, 0, 1, 20}), R"({"items":[],"total":0,"page":1,"page_size":20})");
  // The full record comes first, so the second also shows that nothing carries over from one
  // record to the next.
  EXPECT_EQ(
      GradePageJSON({{full, bare}, 2, 1, 20}),
      R"({"items":[{"exam_task_name":"期末考试","subject":"physics","exam_site_name":"一中","home_school_name":"二中",)"
      R"("grade":"初三","class_name":"1班","student_name":"张三","paper_subject":"physics","paper_name":"卷A",)"
      R"("id_card_no":"110101200801011234","student_no":"S1","seat_no":"07","slot_no":2,"total_score":88,)"
      R"("rubric_scores":[{"id":"r1","score":4}],"reviewer_name":"王老师","reviewed_at":"2024-05-06T07:08:09.000007Z",)"
      R"("submission_id":3,"session_id":4,"grading_status":"finalized","ai_score":90,"ai_grading_status":"done",)"
      R"("score_delta":2,"assignment_scores":[{"id":20,"exam_task_id":5,"submission_id":3,"round_no":1,)"
      R"("role":"primary","user_id":9,"status":"submitted","score":88,"rubric_scores":[{"id":"r1","score":4}],)"
      R"("review_comment":"ok","submitted_at":"2024-05-06T07:08:09.000007Z","created_at":"2024-05-06T07:08:09.000007Z",)"
      R"("reviewer_name":"王老师"}]},{"exam_task_name":"","subject":"","exam_site_name":"","home_school_name":"",)"
      R"("grade":"","class_name":"","student_name":"","paper_subject":"","paper_name":"","id_card_no":"",)"
      R"("student_no":"","seat_no":"","slot_no":0,"submission_id":1,"session_id":2,"grading_status":"pending",)"
      R"("ai_grading_status":"none"}],"total":2,"page":1,"page_size":20})");
}

}  // namespace
}  // namespace orvella::features::grading::grades
