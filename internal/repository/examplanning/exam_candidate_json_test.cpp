// The candidates' list reply: key order, the keys left out when empty, the photo address only for
// a candidate with a photo, and the empty list, byte for byte as the reply tree of every candidate
// wrote them (the expected texts were written by it).
#include "internal/repository/examplanning/exam_candidate_json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "internal/repository/examplanning/exam_candidate.h"

namespace orvella::repository {
namespace {

// Sets every key that may be left out, so the expected text shows the complete key order. The
// quotes in the name and the newline in the remark make the writer escape something.
ExamCandidateRecord Full() {
  ExamCandidateRecord c;
  c.student_identity_id = 11;
  c.id = 5;
  c.exam_task_id = 2;
  c.exam_group_id = 3;
  c.group_name = "第一考场";
  c.exam_slot_id = 4;
  c.exam_slot_no = 2;
  c.exam_slot_title = "上午";
  // 2026-06-01 at 08:00 UTC. The other times are worked out from it: 48 hours earlier gives
  // created_at 2026-05-30T08:00:00Z, and one hour earlier gives updated_at 2026-06-01T07:00:00Z.
  c.slot_scheduled_start_at =
      std::chrono::sys_days{std::chrono::year{2026} / 6 / 1} + std::chrono::hours{8};
  c.student_no = "S1";
  c.name = "张\"三\"";
  c.grade = "初三";
  c.class_name = "1班";
  c.seat_no = "07";
  c.draw_order = 3;
  c.exam_subject = "physics";
  c.question_bank_id = 9;
  c.question_bank_name = "卷A";
  c.paper_no = "P-1";
  c.exam_site_name = "一中";
  c.home_school_name = "二中";
  c.id_card_no = "110101200801011234";
  c.registration_no = "R1";
  c.admission_ticket_no = "T1";
  c.student_record_no = "X1";
  c.gender = "男";
  c.ethnicity = "汉";
  c.remark = "备注\n";
  c.photo_object_key = "exam-candidates/2/a.jpg";
  c.late_added = true;
  c.late_add_reason = "补报";
  c.late_added_by = 1;
  c.field_corrected = true;
  c.last_correct_reason = "改名";
  c.last_corrected_by = 1;
  c.last_corrected_at = c.slot_scheduled_start_at;
  c.created_at = *c.slot_scheduled_start_at - std::chrono::hours{48};
  c.updated_at = *c.slot_scheduled_start_at - std::chrono::hours{1};
  return c;
}

TEST(ExamCandidateListJSON, AsTheTreesWroteIt) {
  // Left at its defaults but for the IDs: the plain texts still come out as "", the numbers as 0
  // and the flags as false, while both time stamps fall on the epoch, 1970-01-01T00:00:00Z.
  ExamCandidateRecord bare;
  bare.id = 6;
  bare.exam_task_id = 2;
  bare.exam_group_id = 0;  // zero IDs are left out like absent ones
  // Differs from Full() in its ID alone, which makes the callback below answer null. Its row keeps
  // photo_object_key and loses photo_url, so a missing address doesn't hide the stored key.
  ExamCandidateRecord unsigned_photo = Full();
  unsigned_photo.id = 7;
  // The bare record has ID 6, for which this would return an address. Were the callback asked
  // about a candidate without a photo, a photo_url would turn up in that row and the comparison
  // would fail.
  const CandidatePhotoURL url = [](const ExamCandidateRecord& c) -> std::optional<std::string> {
    if (c.id == 7) return std::nullopt;  // no address could be signed
    return "https://s3.example/" + c.photo_object_key + "?sig=1";
  };
  // No rows gives an empty array rather than null, and the total, page and page size are still
  // written.
  EXPECT_EQ(ExamCandidatePageJSON({{}, 0, 1, 20}, url),
            R"({"items":[],"total":0,"page":1,"page_size":20})");
  // The reply is compared as one string, so a moved key, another way of escaping or an added blank
  // fails the test. The adjacent literals join into one text; being raw, their \" and \n are the
  // two-character JSON escapes and not a quote and a line break. The three rows keep the order in
  // which they were put on the page.
  EXPECT_EQ(
      ExamCandidatePageJSON({{Full(), bare, unsigned_photo}, 3, 1, 20}, url),
      R"({"items":[{"student_identity_id":11,"id":5,"exam_task_id":2,"exam_group_id":3,"group_name":"第一考场",)"
      R"("exam_slot_id":4,"exam_slot_no":2,"exam_slot_title":"上午","slot_scheduled_start_at":"2026-06-01T08:00:00Z",)"
      R"("student_no":"S1","name":"张\"三\"","grade":"初三","class_name":"1班","seat_no":"07","draw_order":3,)"
      R"("exam_subject":"physics","question_bank_id":9,"question_bank_name":"卷A","paper_no":"P-1","exam_site_name":"一中",)"
      R"("home_school_name":"二中","id_card_no":"110101200801011234","registration_no":"R1","admission_ticket_no":"T1",)"
      R"("student_record_no":"X1","gender":"男","ethnicity":"汉","remark":"备注\n","photo_object_key":"exam-candidates/2/a.jpg",)"
      R"("photo_url":"https://s3.example/exam-candidates/2/a.jpg?sig=1","late_added":true,"late_add_reason":"补报",)"
      R"("late_added_by":1,"field_corrected":true,"last_correct_reason":"改名","last_corrected_by":1,)"
      R"("last_corrected_at":"2026-06-01T08:00:00Z","created_at":"2026-05-30T08:00:00Z","updated_at":"2026-06-01T07:00:00Z"},)"
      R"({"id":6,"exam_task_id":2,"student_no":"","name":"","grade":"","class_name":"","seat_no":"",)"
      R"("draw_order":0,"exam_subject":"","exam_site_name":"","home_school_name":"","id_card_no":"",)"
      R"("registration_no":"","admission_ticket_no":"","student_record_no":"","gender":"","ethnicity":"",)"
      R"("remark":"","late_added":false,"field_corrected":false,"created_at":"1970-01-01T00:00:00Z",)"
      R"("updated_at":"1970-01-01T00:00:00Z"},{"student_identity_id":11,"id":7,"exam_task_id":2,"exam_group_id":3,)"
      R"("group_name":"第一考场","exam_slot_id":4,"exam_slot_no":2,"exam_slot_title":"上午","slot_scheduled_start_at":"2026-06-01T08:00:00Z",)"
      R"("student_no":"S1","name":"张\"三\"","grade":"初三","class_name":"1班","seat_no":"07","draw_order":3,)"
      R"("exam_subject":"physics","question_bank_id":9,"question_bank_name":"卷A","paper_no":"P-1","exam_site_name":"一中",)"
      R"("home_school_name":"二中","id_card_no":"110101200801011234","registration_no":"R1","admission_ticket_no":"T1",)"
      R"("student_record_no":"X1","gender":"男","ethnicity":"汉","remark":"备注\n","photo_object_key":"exam-candidates/2/a.jpg",)"
      R"("late_added":true,"late_add_reason":"补报","late_added_by":1,"field_corrected":true,"last_correct_reason":"改名",)"
      R"("last_corrected_by":1,"last_corrected_at":"2026-06-01T08:00:00Z","created_at":"2026-05-30T08:00:00Z",)"
      R"("updated_at":"2026-06-01T07:00:00Z"}],"total":3,"page":1,"page_size":20})");
}

}  // namespace
}  // namespace orvella::repository
