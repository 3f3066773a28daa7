/*
 * Pins the reply forms built by the ToJSON overloads: which keys appear, in what order, and how
 * times and numbers are written. Records are filled by hand, so no database is involved. Key lists
 * are compared as vectors, which catches a moved key as well as a missing one. Where the exact
 * text matters, the tree is dumped and compared as a whole.
 */
#include "internal/repository/roster/org_json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/repository/roster/class_assignments.h"
#include "internal/repository/roster/grade_summary.h"
#include "internal/repository/roster/org.h"
#include "internal/repository/roster/teacher_org.h"
#include "pkg/text/text.h"
#include "platform/web/json_writer.h"

namespace orvella::repository {
namespace {

// Covers a listed student and a teacher assignment, the two records here whose ids vanish at 0.
TEST(ReplyFormsTest, KeyOrderAndOmissions) {
  OrgStudentListItem item;
  item.student.id = 3;
  item.student.org_class_id = 4;
  item.student.student_no = "001";
  item.class_name = "1班";
  auto keys_of = [](const web::ojson& j) {
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    return keys;
  };
  // The identity id is still 0 at this point, so its key is missing between "remark" and
  // "is_active".
  std::vector<std::string> keys = keys_of(ToJSON(item));
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "org_class_id", "student_no", "name", "id_card_no", "gender", "phone",
                      "remark", "is_active", "created_at", "updated_at", "class_name", "grade",
                      "major_id", "major_name", "college_id", "college_name"}));
  item.student.student_identity_id = 9;
  EXPECT_EQ(ToJSON(item.student)["student_identity_id"], 9);

  TeacherOrgAssignment a;
  a.id = 1;
  a.user_id = 2;
  // Only the major is set, so the keys of the role group, college and class must be absent, while
  // "subject", "role" and "remark" are expected although they were never filled.
  a.major_id = 5;
  a.major_name = "软件";
  EXPECT_EQ(keys_of(ToJSON(a)),
            (std::vector<std::string>{"id", "user_id", "username", "display_name", "subject",
                                      "role", "major_id", "major_name", "assignment_type", "remark",
                                      "created_at", "updated_at"}));
}

// Iterates in the object's own order. Comparing the result with a vector therefore checks the
// order of the keys too, which a test with contains() would not.
std::vector<std::string> KeysOf(const web::ojson& j) {
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(ReplyFormsTest, ClassAssignmentsLeaveOutAMissingPlan) {
  ClassExperimentAssignment e;
  e.id = 1;
  e.lesson_plan_id = 7;
  EXPECT_EQ(KeysOf(ToJSON(e)),
            (std::vector<std::string>{"id", "org_class_id", "experiment_id", "experiment_name",
                                      "subject", "lesson_plan_id", "lesson_plan_name", "sort_order",
                                      "remark", "created_at", "updated_at"}));
  // Emptying the optional removes the id alone; the name must remain as an empty string.
  e.lesson_plan_id.reset();
  const web::ojson without_plan = ToJSON(e);
  EXPECT_FALSE(without_plan.contains("lesson_plan_id"));
  EXPECT_EQ(without_plan["lesson_plan_name"], "");

  ClassTextbookAssignment t;
  t.id = 3;
  t.org_class_id = 4;
  t.textbook_id = 5;
  t.textbook_name = "物理";
  t.textbook_code = "PHY-1";
  t.subject_code = "physics";
  t.grade = "八年级";
  t.volume = "上册";
  t.publisher = "人教";
  t.school_segment = "junior";
  t.sort_order = 5;
  t.remark = " r ";
  // 1700000000 seconds is 2023-11-14T22:13:20Z, and the remaining 123456 microseconds must come
  // out as .123456.
  t.created_at = text::TimePoint(std::chrono::microseconds(1700000000123456));
  t.updated_at = t.created_at;
  // Comparing the full text also shows that the Chinese names are written unescaped and that the
  // blanks in " r " survive.
  EXPECT_EQ(
      web::DumpJSON(ToJSON(t)),
      R"({"id":3,"org_class_id":4,"textbook_id":5,"textbook_name":"物理",)"
      R"("textbook_code":"PHY-1","subject_code":"physics","grade":"八年级","volume":"上册",)"
      R"("publisher":"人教","school_segment":"junior","sort_order":5,"remark":" r ",)"
      R"("created_at":"2023-11-14T22:13:20.123456Z","updated_at":"2023-11-14T22:13:20.123456Z"})");
}

TEST(ReplyFormsTest, GradeSummaryRowsAndFigures) {
  const text::TimePoint t(std::chrono::seconds(1700000000));
  OrgGradeSummaryRow full;
  // The score and the duration are set to 0 on purpose: both keys must appear, since only an unset
  // optional is left out.
  full.score = 0;
  full.submitted_at = t;
  full.reviewed_at = t + std::chrono::milliseconds(1500);  // whole seconds in the reply
  full.started_at = t;
  full.ended_at = t;
  full.duration_seconds = 0;
  const web::ojson j1 = ToJSON(full);
  EXPECT_EQ(
      KeysOf(j1),
      (std::vector<std::string>{
          "submission_id", "session_id",   "session_title", "college_id",      "college_name",
          "major_id",      "major_name",   "org_class_id",  "org_class_name",  "student_id",
          "student_no",    "student_name", "experiment_id", "experiment_name", "subject",
          "seat_no",       "status",       "score",         "review_comment",  "reviewer_name",
          "submitted_at",  "reviewed_at",  "started_at",    "ended_at",        "duration_seconds",
          "has_report"}));
  // 22:13:20 plus 1.5 seconds is 22:13:21.5, and the half second is dropped rather than rounded up
  // to 22.
  EXPECT_EQ(j1["reviewed_at"], "2023-11-14T22:13:21Z");
  EXPECT_EQ(j1["reviewed_at"].get<std::string>().back(), 'Z');

  OrgGradeSummaryRow sparse;
  sparse.started_at = t;
  const web::ojson j3 = ToJSON(sparse);
  // Of the optional fields only `started_at` was set, so it must stay while its neighbours vanish.
  for (const char* k : {"score", "submitted_at", "ended_at", "duration_seconds"}) {
    EXPECT_FALSE(j3.contains(k)) << k;
  }
  EXPECT_TRUE(j3.contains("started_at"));

  // Figures without scores: the average is a real number, written 0 in a reply.
  OrgGradeSummaryStats unscored;
  unscored.total_count = 1;
  unscored.student_count = 1;
  // The tree's own dump writes 0.0, which shows that the average is held as a real number. A
  // change of its type to an integer would fail here, though not in the DumpJSON check that
  // follows.
  EXPECT_EQ(ToJSON(unscored).dump(),
            R"({"total_count":1,"scored_count":0,"avg_score":0.0,"student_count":1})");
  EXPECT_EQ(web::DumpJSON(ToJSON(unscored)),
            R"({"total_count":1,"scored_count":0,"avg_score":0,"student_count":1})");
  EXPECT_EQ(ToJSON(OrgGradeSummaryStats{}).dump(),
            R"({"total_count":0,"scored_count":0,"avg_score":0.0,"student_count":0})");
  OrgGradeSummaryStats scored;
  scored.total_count = 3;
  scored.scored_count = 2;
  scored.avg_score = 33.5;
  // With scores present, the highest and lowest take their place between "avg_score" and
  // "student_count".
  scored.max_score = 60;
  scored.min_score = 7;
  scored.student_count = 1;
  EXPECT_EQ(web::DumpJSON(ToJSON(scored)),
            R"({"total_count":3,"scored_count":2,"avg_score":33.5,"max_score":60,"min_score":7,)"
            R"("student_count":1})");
}

}  // namespace
}  // namespace orvella::repository
