/*
 * Pins the export's file name and its exact CSV text. The CSV case fills a report by hand and
 * compares one whole string, so a changed column, section order, quoting rule or line end fails
 * it.
 */
#include "internal/statshandler/statshandler.h"

#include <gtest/gtest.h>

#include "internal/repository/roster/school_stats.h"

namespace orvella::statshandler {
namespace {

TEST(StatsFileName, FollowsTheDayCount) {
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
  // Filled by position, so the values depend on the field order of the overview: 4 lessons, 1
  // exam, 5 sessions, 38 submissions, 3 finished.
  d.overview = {4, 1, 5, 38, 3};
  // Filled first yet expected near the end: the order comes from StatsCSV, not from these
  // assignments.
  d.by_experiment = {{"Optics, part 1", 3, 31}};
  d.by_subject = {{"physics", 2, 31}};
  d.by_grade = {{"G7", 3, 31}};
  d.by_class = {{"G7", "C1", 2, 31}, {"未填写", "未填写", 1, 2}};
  // The second teacher has no id but keeps a label; the id is not exported in either row.
  d.by_teacher = {{7, "Ann \"A\"", 3, 31, 10}, {std::nullopt, "未指定", 1, 2, 0}};
  d.by_lab = {{" Lab A", 3}};
  d.by_month = {{"2025-01", 4, 33}};
  // A semester with no sessions still gets its row.
  d.by_semester = {{9, "S1", 4, 33}, {8, "S0", 0, 0}};
  d.trend = {{"2025-01-31", 1, 2}};
  // Set, but absent from the expected text: the CSV body does not carry the day count.
  d.days = 7;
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

}  // namespace
}  // namespace orvella::statshandler
