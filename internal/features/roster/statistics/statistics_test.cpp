/*
 * Fixes the export's file name, its CSV text and the report's JSON. The records are built in
 * memory, without a store, and whole texts are compared, so order, quoting and empty values count
 * as much as the numbers.
 */
#include "internal/features/roster/statistics/handler.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "internal/repository/roster/school_stats.h"
#include "platform/web/json_writer.h"

namespace orvella::features::roster::statistics {
namespace {

TEST(StatsFileName, FollowsTheDayCount) {
  // The cases lie on both sides of the limit: 1 is the lowest count that appears in the name, and
  // 0 and below give the name without a count.
  struct Case {
    int64_t days;
    const char* want;
  } cases[] = {{30, "school_stats_30d.csv"},
               {1, "school_stats_1d.csv"},
               {0, "school_stats_all.csv"},
               {-5, "school_stats_all.csv"}};
  for (const auto& c : cases) EXPECT_EQ(StatsFileName(c.days), c.want) << c.days;
}

// Every section in the file's order, with the quoting of labels that need it.
TEST(StatsCSVTest, WritesEverySectionInOrder) {
  repository::SchoolStatsDetail d;
  // By position: lessons, exams, sessions, submissions, finished sessions. All five numbers
  // differ, so two swapped fields would show.
  d.overview = {4, 1, 5, 38, 3};
  // The comma in the name forces quotes. The section is filled early here, yet its row is expected
  // after the semesters.
  d.by_experiment = {{"Optics, part 1", 3, 31}};
  d.by_subject = {{"physics", 2, 31}};
  d.by_grade = {{"G7", 3, 31}};
  // The second row has the same text for grade and class, and it must be written twice, not
  // merged.
  d.by_class = {{"G7", "C1", 2, 31}, {"未填写", "未填写", 1, 2}};
  // Quotes inside a name are doubled and the field is quoted. The id 7 and the missing id leave no
  // trace in the file, as only the names are written.
  d.by_teacher = {{7, "Ann \"A\"", 3, 31, 10}, {std::nullopt, "未指定", 1, 2, 0}};
  // The leading space must survive, and the field is expected in quotes because of it.
  d.by_lab = {{" Lab A", 3}};
  d.by_month = {{"2025-01", 4, 33}};
  // A semester with nothing but zeros still gets its row.
  d.by_semester = {{9, "S1", 4, 33}, {8, "S0", 0, 0}};
  d.trend = {{"2025-01-31", 1, 2}};
  // The day count has no row of its own in the CSV.
  d.days = 7;
  // An empty last column still leaves its comma, as in "overview,lesson_count,4,".
  EXPECT_EQ(StatsCSV(d),
            "section,key,value,extra\n"
            "overview,lesson_count,4,\n"
            "overview,exam_count,1,\n"
            "overview,session_count,5,\n"
            "overview,submission_count,38,\n"
            "overview,finished_sessions,3,\n"
            "by_subject,physics,2,31\n"
            "by_grade,G7,3,31\n"
            "by_class,G7 C1,2,31\n"
            "by_class,未填写 未填写,1,2\n"
            "by_teacher,\"Ann \"\"A\"\"\",3,\"submissions=31,reviewed=10\"\n"
            "by_teacher,未指定,1,\"submissions=2,reviewed=0\"\n"
            "by_lab,\" Lab A\",3,\n"
            "by_month,2025-01,4,33\n"
            "by_semester,S1,4,33\n"
            "by_semester,S0,0,0\n"
            "by_experiment,\"Optics, part 1\",3,31\n"
            "trend,2025-01-31,1,2\n");
}

// Every section in the record's order; empty sections are []; a teacher row without a teacher
// lacks "teacher_user_id".
TEST(StatsDetailJSON, WritesEverySection) {
  // A record left at its defaults must give zeros and empty arrays, with no null and no key
  // missing.
  repository::SchoolStatsDetail empty;
  empty.days = 30;
  EXPECT_EQ(web::DumpJSON(ToJSON(empty)),
            R"({"overview":{"lesson_count":0,"exam_count":0,"session_count":0,)"
            R"("submission_count":0,"finished_sessions":0},"by_experiment":[],"by_subject":[],)"
            R"("by_grade":[],"by_class":[],"by_teacher":[],"by_lab":[],"by_month":[],)"
            R"("by_semester":[],"trend":[],"days":30})");

  repository::SchoolStatsDetail d;
  d.overview = {4, 1, 5, 38, 3};
  d.by_experiment = {{"Optics", 3, 31}};
  d.by_subject = {{"physics", 2, 31}};
  d.by_grade = {{"未填写", 1, 2}};
  d.by_class = {{"G7", "C1", 2, 31}};
  // The second teacher has no id, so the key is left out and not written as null, while the
  // reviewed count of 0 stays.
  d.by_teacher = {{7, "张老师", 3, 31, 10}, {std::nullopt, "未指定", 1, 2, 0}};
  d.by_lab = {{"Lab A", 3}};
  d.by_month = {{"2025-01", 4, 33}};
  d.by_semester = {{9, "S1", 4, 33}};
  d.trend = {{"2025-01-31", 1, 2}};
  d.days = 7;
  // Unlike in the CSV, the experiments follow the overview directly, and "days" closes the object.
  EXPECT_EQ(web::DumpJSON(ToJSON(d)),
            R"({"overview":{"lesson_count":4,"exam_count":1,"session_count":5,)"
            R"("submission_count":38,"finished_sessions":3},)"
            R"("by_experiment":[{"experiment_name":"Optics","session_count":3,)"
            R"("submission_count":31}],)"
            R"("by_subject":[{"subject":"physics","session_count":2,"submission_count":31}],)"
            R"("by_grade":[{"grade":"未填写","session_count":1,"submission_count":2}],)"
            R"("by_class":[{"grade":"G7","class_name":"C1","session_count":2,)"
            R"("submission_count":31}],)"
            R"("by_teacher":[{"teacher_user_id":7,"teacher_name":"张老师","session_count":3,)"
            R"("submission_count":31,"reviewed_count":10},)"
            R"({"teacher_name":"未指定","session_count":1,"submission_count":2,)"
            R"("reviewed_count":0}],)"
            R"("by_lab":[{"lab_name":"Lab A","session_count":3}],)"
            R"("by_month":[{"month":"2025-01","session_count":4,"submission_count":33}],)"
            R"("by_semester":[{"semester_id":9,"semester_name":"S1","session_count":4,)"
            R"("submission_count":33}],)"
            R"("trend":[{"date":"2025-01-31","session_count":1,"submission_count":2}],"days":7})");
}

}  // namespace
}  // namespace orvella::features::roster::statistics
