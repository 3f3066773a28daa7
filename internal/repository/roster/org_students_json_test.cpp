// The students' list replies: key order, the keys left out when empty and the empty list ([] for
// the administrators' list of a class, null for a teacher's), byte for byte as the reply trees
// wrote them (the expected texts were written by them).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "internal/repository/roster/org.h"
#include "internal/repository/roster/org_json.h"

namespace orvella::repository {
namespace {

// `identity` steers more than the id. With 0 the student is inactive, has the remark 转学 and gets
// no identity key; with another value the student is active, the remark is empty and the key is
// written. One student of each kind thus covers both forms.
OrgStudent Student(int64_t id, int64_t identity) {
  OrgStudent s;
  s.id = id;
  s.org_class_id = 3;
  s.student_no = "2025" + std::to_string(id);
  // The tab has to be escaped in the reply. In the raw strings of the expected texts, \t is a
  // backslash and a letter, not a tab.
  s.name = "学生\t" + std::to_string(id);
  s.id_card_no = "110101200801011234";
  s.gender = "女";
  s.phone = "13800000000";
  s.remark = identity ? "" : "转学";
  s.student_identity_id = identity;
  s.is_active = identity != 0;
  // 1714979289 seconds is 2024-05-06T07:08:09Z. The 120 microseconds give .00012, without the
  // trailing zero of .000120, and `updated_at` has no fraction at all.
  s.created_at = OrgTime(std::chrono::seconds(1714979289) + std::chrono::microseconds(120));
  s.updated_at = OrgTime(std::chrono::seconds(1714979299));
  return s;
}

// Compares whole texts, so a change in key order, escaping or spacing fails even where the parsed
// JSON would be equal.
TEST(OrgStudentListJSON, AsTheTreesWroteThem) {
  const std::vector<OrgStudent> students = {Student(1, 0), Student(2, 42)};
  EXPECT_EQ(OrgStudentItemsJSON({}, false), R"({"items":[]})");
  EXPECT_EQ(OrgStudentItemsJSON({}, true), R"({"items":null})");
  EXPECT_EQ(
      OrgStudentItemsJSON(students, false),
      R"({"items":[{"id":1,"org_class_id":3,"student_no":"20251","name":"学生\t1","id_card_no":"110101200801011234",)"
      R"("gender":"女","phone":"13800000000","remark":"转学","is_active":false,"created_at":"2024-05-06T07:08:09.00012Z",)"
      R"("updated_at":"2024-05-06T07:08:19Z"},{"id":2,"org_class_id":3,"student_no":"20252","name":"学生\t2",)"
      R"("id_card_no":"110101200801011234","gender":"女","phone":"13800000000","remark":"","student_identity_id":42,)"
      R"("is_active":true,"created_at":"2024-05-06T07:08:09.00012Z","updated_at":"2024-05-06T07:08:19Z"}]})");
  // The same text is expected as with false above, since `null_when_empty` matters only for a list
  // without students.
  EXPECT_EQ(
      OrgStudentItemsJSON(students, true),
      R"({"items":[{"id":1,"org_class_id":3,"student_no":"20251","name":"学生\t1","id_card_no":"110101200801011234",)"
      R"("gender":"女","phone":"13800000000","remark":"转学","is_active":false,"created_at":"2024-05-06T07:08:09.00012Z",)"
      R"("updated_at":"2024-05-06T07:08:19Z"},{"id":2,"org_class_id":3,"student_no":"20252","name":"学生\t2",)"
      R"("id_card_no":"110101200801011234","gender":"女","phone":"13800000000","remark":"","student_identity_id":42,)"
      R"("is_active":true,"created_at":"2024-05-06T07:08:09.00012Z","updated_at":"2024-05-06T07:08:19Z"}]})");
  // The braces fill the fields in their declared order: student, class name, grade, major id and
  // name, college id and name.
  OrgStudentListItem item{Student(5, 9), "初三(1)班", "初三", 4, "物理", 2, "理学院"};
  // Empty names and ids of 0 must still be written for the class, major and college; only the
  // identity key goes missing.
  OrgStudentListItem bare{Student(6, 0), "", "", 0, "", 0, ""};
  EXPECT_EQ(OrgStudentPageJSON({{}, 0, 1, 20}),
            R"({"items":[],"total":0,"page":1,"page_size":20})");
  // The total of 30 with two items shows that it comes from the record and is not counted from the
  // page.
  EXPECT_EQ(
      OrgStudentPageJSON({{item, bare}, 30, 2, 2}),
      R"({"items":[{"id":5,"org_class_id":3,"student_no":"20255","name":"学生\t5","id_card_no":"110101200801011234",)"
      R"("gender":"女","phone":"13800000000","remark":"","student_identity_id":9,"is_active":true,"created_at":"2024-05-06T07:08:09.00012Z",)"
      R"("updated_at":"2024-05-06T07:08:19Z","class_name":"初三(1)班","grade":"初三","major_id":4,"major_name":"物理",)"
      R"("college_id":2,"college_name":"理学院"},{"id":6,"org_class_id":3,"student_no":"20256","name":"学生\t6",)"
      R"("id_card_no":"110101200801011234","gender":"女","phone":"13800000000","remark":"转学","is_active":false,)"
      R"("created_at":"2024-05-06T07:08:09.00012Z","updated_at":"2024-05-06T07:08:19Z","class_name":"",)"
      R"("grade":"","major_id":0,"major_name":"","college_id":0,"college_name":""}],"total":30,"page":2,)"
      R"("page_size":2})");
}

}  // namespace
}  // namespace orvella::repository
