/*
 * Checks the merge and the school summary line on small hand-made reports whose expected figures
 * can be worked out on paper. The builders at the top fill in just what a case needs, and plant
 * values the merge has to drop or recompute, so that a plain copy of the input would fail. The
 * table-driven tests name or print the failing case. The large test in the middle puts two
 * overlapping reports through every kind of keyed merge at once.
 */
#include "internal/services/exams/analytics/merge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/web/json_writer.h"

namespace orvella::examanalytics {
namespace {

// A school's report with the figures the merge reads.
Report School(int examined, int reviewed, double avg, std::optional<int64_t> low = std::nullopt,
              std::optional<int64_t> high = std::nullopt) {
  // The seats exceed the examined by the 2 absent, so a merge of n reports must show 2n absent.
  // The average set here does not reach the merged one, which is taken from the summary lines; a
  // case has to pass a matching Line for it to count.
  Report r;
  r.scope = kScopeExamTask;
  r.exam_task_id = 100 + examined;
  r.title = "期末实操";
  r.examined_count = examined;
  r.total_seats = examined + 2;
  r.absent_count = 2;
  r.submissions_reviewed = reviewed;
  r.avg_score = avg;
  r.min_score = low;
  r.max_score = high;
  return r;
}

// The planted question and weak list let the tests see that the merge strips both from a paper.
PaperReport Paper(int64_t id, int examined, int total, int correct) {
  PaperReport p;
  p.question_bank_id = id;
  p.paper_no = "P-" + std::to_string(id);
  p.examined_count = examined;
  p.objective_total = total;
  p.objective_correct = correct;
  p.objective_correct_rate = 99;  // computed again by the merge
  QuestionStat q;
  q.key = "1:q1";
  p.questions = {q};
  p.weak_questions = std::vector<QuestionStat>{q};
  return p;
}

// Wrong is the rest of answered, so skipped stays 0 and the correct and error rates add up to 100.
// The option and wrong-answer entries are there to be cleared by the merge.
QuestionStat Question(const std::string& key, int answered, int correct) {
  QuestionStat q;
  q.key = key;
  q.title = "题" + key;
  q.tag_ids = {3};
  q.tags = {"电学"};
  q.answered_count = answered;
  q.correct_count = correct;
  q.wrong_count = answered - correct;
  q.option_stats = {{"A", "欧姆", correct, true}};
  q.common_wrong_answers = {{"x", 1}};
  return q;
}

// Sets the two figures the weighted average reads, plus the ID; code, name and rates keep their
// defaults.
SchoolReportSummary Line(int64_t id, int examined, double avg) {
  return SchoolReportSummary{.school_id = id, .examined_count = examined, .avg_score = avg};
}

TEST(UpperMerge, NoReportIsAnEmptyUpperReport) {
  // The line has no report at its position, so it must not show up: the expected text has no
  // school_breakdown.
  const Report m = MergeUpperReports({}, {Line(1, 10, 80)});
  const std::string text =
      R"({"scope":"upper_exam_task","title":"","total_seats":0,"examined_count":0,)"
      R"("absent_count":0,"objective_total":0,"objective_correct":0,)"
      R"("objective_correct_rate":0,"submissions_reviewed":0,"avg_score":0,)"
      R"("max_total_score":0,"pass_line":0,"pass_count":0,"fail_count":0,)"
      R"("score_distribution":null,"papers":[],"questions":[],"weak_questions":null,)"
      R"("tag_stats":null,"scoring_points":null})";
  // The tree and the direct text are held against one literal, so the two writers cannot drift
  // apart in field order, nulls or left-out fields.
  EXPECT_EQ(web::DumpJSON(ToJSON(m)), text);
  EXPECT_EQ(ReportJSON(m), text);
}

TEST(UpperMerge, AverageIsWeightedByEachSchoolsExaminedCount) {
  struct Case {
    const char* name;
    std::vector<Report> reports;
    std::vector<SchoolReportSummary> lines;
    double avg;
    size_t breakdown;
  };
  // The first case gives (10 × 80 + 30 × 60) / 40 = 2600 / 40 = 65.0, where a plain mean of the
  // two schools would give 70. The unmarked case has lines with averages on purpose: no submission
  // was reviewed, so they must be ignored.
  const std::vector<Case> cases = {
      {"10 at 80.0 and 30 at 60.0",
       {School(10, 10, 80), School(30, 30, 60)},
       {Line(1, 10, 80), Line(2, 30, 60)},
       65.0,
       2},
      {"rounded to one decimal",
       {School(3, 3, 70), School(5, 5, 70.3)},
       {Line(1, 3, 70), Line(2, 5, 70.3)},
       70.2,
       2},  // 561.5 / 8 = 70.1875
      {"nothing marked anywhere",
       {School(10, 0, 0), School(30, 0, 0)},
       {Line(1, 10, 80), Line(2, 30, 60)},
       0,
       2},
      {"more lines than reports",
       {School(10, 10, 80)},
       {Line(1, 10, 80), Line(2, 30, 60), Line(3, 5, 50)},
       80.0,
       1},
      {"fewer lines than reports",
       {School(10, 10, 80), School(30, 30, 60)},
       {Line(1, 10, 80)},
       20.0,
       1},  // 800 / 40
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Report m = MergeUpperReports(c.reports, c.lines);
    EXPECT_DOUBLE_EQ(m.avg_score, c.avg);
    EXPECT_EQ(m.school_breakdown.size(), c.breakdown);
    // Counted over the reports and not the lines, because the merged head count must hold even
    // where the lists differ in length.
    int examined = 0;
    for (const auto& r : c.reports) examined += r.examined_count;
    EXPECT_EQ(m.examined_count, examined);
    EXPECT_EQ(m.absent_count, 2 * static_cast<int>(c.reports.size()));
  }
}

TEST(UpperMerge, ExtremesAcrossSchools) {
  struct Case {
    const char* name;
    std::vector<Report> reports;
    std::optional<int64_t> low, high;
  };
  // A school without marks has no extremes, which must not count as a score of 0: the lowest in
  // the second case is 61.
  const std::vector<Case> cases = {
      {"both present", {School(1, 1, 0, 55, 98), School(1, 1, 0, 61, 90)}, 55, 98},
      {"one school unmarked", {School(1, 0, 0), School(1, 1, 0, 61, 90)}, 61, 90},
      {"nobody marked", {School(1, 0, 0), School(1, 0, 0)}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No lines are passed, as the extremes come from the reports alone.
    const Report m = MergeUpperReports(c.reports, {});
    EXPECT_EQ(m.min_score, c.low);
    EXPECT_EQ(m.max_score, c.high);
  }
}

// Report a comes first, so its title, subject and upper task ID win. Paper 7, question 5:q1 and
// point sp1 occur in both reports and are summed; paper 3, question 5:q2 and point sp2 occur in
// one and pass through with their own counts.
TEST(UpperMerge, PapersQuestionsAndPointsSummedByKey) {
  Report a = School(10, 10, 80);
  a.upper_exam_task_id = 9;
  a.subject = "物理";
  a.objective_total = 20;
  a.objective_correct = 15;
  a.pass_count = 8;
  a.fail_count = 2;
  a.papers = std::vector<PaperReport>{Paper(7, 10, 20, 15)};
  a.questions = std::vector<QuestionStat>{Question("5:q1", 4, 3), Question("5:q2", 4, 4)};
  a.scoring_points = {{"sp1", "电路", 4, 3, 1, 75}};
  a.score_distribution = {{"0-19", 0}, {"20-39", 1}, {"40-59", 1}, {"60-79", 4}, {"80+", 4}};
  // Filled in to show that the merge drops the home-school breakdown and filter.
  a.home_school_breakdown = {{"一中", 10, 75, 80, 80}};
  a.filter_home_school_name = "一中";
  Report b = School(20, 20, 70);
  b.objective_total = 40;
  b.objective_correct = 20;
  b.papers = std::vector<PaperReport>{Paper(7, 20, 40, 20), Paper(3, 5, 10, 1)};
  b.questions = std::vector<QuestionStat>{Question("5:q1", 6, 3)};
  // sp1 has no title here, so the title expected below can come just from report a.
  b.scoring_points = {{"sp1", "", 6, 1, 5, 16.7}, {"sp2", "", 2, 2, 0, 100}};
  b.score_distribution = {{"0-19", 2}, {"20-39", 0}, {"40-59", 0}, {"60-79", 10}, {"80+", 8}};

  const Report m = MergeUpperReports({a, b}, {Line(1, 10, 80), Line(2, 20, 70)});
  EXPECT_EQ(m.scope, "upper_exam_task");
  EXPECT_EQ(m.upper_exam_task_id, 9);
  EXPECT_EQ(m.title, "期末实操");
  EXPECT_EQ(m.subject, "物理");
  EXPECT_FALSE(m.exam_task_id);
  EXPECT_DOUBLE_EQ(m.objective_correct_rate, 58.3);  // 35 of 60
  EXPECT_DOUBLE_EQ(m.avg_score, 73.3);               // (800 + 1400) / 30
  EXPECT_EQ(m.max_total_score, 100);
  EXPECT_EQ(m.pass_line, 60);

  ASSERT_TRUE(m.papers);
  ASSERT_EQ(m.papers->size(), 2u);
  // Paper 3 is listed after 7 in the input but comes first, as papers leave the merge by ascending
  // ID.
  EXPECT_EQ((*m.papers)[0].question_bank_id, 3);
  const PaperReport& p7 = (*m.papers)[1];
  EXPECT_EQ(p7.examined_count, 30);
  EXPECT_EQ(p7.objective_total, 60);
  EXPECT_DOUBLE_EQ(p7.objective_correct_rate, 58.3);
  EXPECT_TRUE(p7.questions.empty());
  EXPECT_FALSE(p7.weak_questions);

  ASSERT_TRUE(m.questions);
  ASSERT_EQ(m.questions->size(), 2u);
  const QuestionStat& q1 = (*m.questions)[0];
  EXPECT_EQ(q1.key, "5:q1");
  // 4 + 6 answered, 3 + 3 correct and 1 + 3 wrong give the rates 60.0 and 40.0.
  EXPECT_EQ(q1.answered_count, 10);
  EXPECT_EQ(q1.correct_count, 6);
  EXPECT_DOUBLE_EQ(q1.correct_rate, 60.0);
  EXPECT_DOUBLE_EQ(q1.error_rate, 40.0);
  EXPECT_TRUE(q1.option_stats.empty());
  EXPECT_TRUE(q1.common_wrong_answers.empty());
  EXPECT_EQ(q1.tags, std::vector<std::string>{"电学"});
  ASSERT_TRUE(m.weak_questions);
  // 5:q2 is in the list although all its answers were correct: the pick leaves out unanswered
  // questions and cuts at the limit, but sets no threshold on the rate.
  ASSERT_EQ(m.weak_questions->size(), 2u);
  EXPECT_EQ((*m.weak_questions)[0].key, "5:q1");

  ASSERT_EQ(m.scoring_points.size(), 2u);
  EXPECT_EQ(m.scoring_points[0].scoring_point_id, "sp1");
  EXPECT_EQ(m.scoring_points[0].title, "电路");
  EXPECT_EQ(m.scoring_points[0].objective_total, 10);
  // 3 + 1 correct of 4 + 6 is 40.0; the rates 75 and 16.7 given in the input play no part.
  EXPECT_DOUBLE_EQ(m.scoring_points[0].correct_rate, 40.0);

  ASSERT_EQ(m.score_distribution.size(), 5u);
  EXPECT_EQ(m.score_distribution[0].label, "0-19");
  EXPECT_EQ(m.score_distribution[0].count, 2);
  EXPECT_EQ(m.score_distribution[4].label, "80+");
  EXPECT_EQ(m.score_distribution[4].count, 12);

  EXPECT_FALSE(m.tag_stats);
  EXPECT_TRUE(m.home_school_breakdown.empty());
  EXPECT_TRUE(m.filter_home_school_name.empty());
  const ojson j = ToJSON(m);
  EXPECT_TRUE(j["tag_stats"].is_null());
  EXPECT_TRUE(j["papers"][1]["questions"].is_null());
  EXPECT_TRUE(j["papers"][1]["weak_questions"].is_null());
  EXPECT_FALSE(j.contains("home_school_breakdown"));
  EXPECT_EQ(j["school_breakdown"].size(), 2u);
}

// One report still goes through the whole merge, so nested questions and tag statistics are lost
// here too.
TEST(UpperMerge, SingleReportKeepsItsCounts) {
  Report a = School(10, 10, 80, 40, 95);
  a.pass_count = 7;
  a.fail_count = 3;
  a.papers = std::vector<PaperReport>{Paper(7, 10, 20, 15)};
  a.tag_stats = std::vector<TagStat>{{3, "电学", 1, 4, 3, 1, 75}};
  const Report m = MergeUpperReports({a}, {Line(1, 10, 80)});
  EXPECT_EQ(m.examined_count, 10);
  EXPECT_EQ(m.total_seats, 12);
  EXPECT_EQ(m.pass_count, 7);
  EXPECT_EQ(m.fail_count, 3);
  EXPECT_EQ(m.upper_exam_task_id, a.exam_task_id);  // the school's own task when not published
  ASSERT_TRUE(m.papers);
  EXPECT_EQ((*m.papers)[0].examined_count, 10);
  EXPECT_TRUE((*m.papers)[0].questions.empty());
  EXPECT_FALSE(m.tag_stats);
  EXPECT_FALSE(m.questions);  // the school's report listed none
  ASSERT_TRUE(m.weak_questions);
  EXPECT_TRUE(m.weak_questions->empty());
}

TEST(SchoolSummary, PassRateAndArrivalTime) {
  struct Case {
    int pass, fail;
    double rate;
  };
  // 1 of 3 is 333.3 per mille, rounded to 333 and so 33.3; 2 of 3 is 666.7, rounded to 667 and so
  // 66.7. Neither pass nor fail gives 0 and no division by zero.
  const std::vector<Case> cases = {{30, 10, 75.0}, {0, 0, 0}, {1, 2, 33.3}, {2, 1, 66.7}};
  // The 250 ms must vanish from the formatted time.
  const auto at = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours{8} +
                  std::chrono::milliseconds{250};
  for (const auto& c : cases) {
    Report r = School(40, 40, 71.5);
    r.objective_correct_rate = 62.5;
    r.pass_count = c.pass;
    r.fail_count = c.fail;
    const SchoolReportSummary s = SchoolSummaryFromReport(4, "S004", "四中", r, at);
    EXPECT_DOUBLE_EQ(s.pass_rate, c.rate) << c.pass << "/" << c.fail;
    EXPECT_EQ(s.school_id, 4);
    EXPECT_EQ(s.school_code, "S004");
    EXPECT_EQ(s.school_name, "四中");
    EXPECT_EQ(s.examined_count, 40);
    EXPECT_DOUBLE_EQ(s.objective_correct_rate, 62.5);
    EXPECT_DOUBLE_EQ(s.avg_score, 71.5);
    EXPECT_EQ(s.synced_at, "2026-03-01T08:00:00Z");
  }
}

}  // namespace
}  // namespace orvella::examanalytics
